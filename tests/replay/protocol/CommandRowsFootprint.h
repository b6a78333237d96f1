#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "replay/protocol/CommandTokenizer.h"

// Bytes that a tokenizer result keeps on the heap: the rows object, the storage of every
// vector as far as its capacity reaches, and the buffer of every token too long to live
// inside its own string object.
inline std::size_t CommandRowsFootprint(const tarnwick::CommandRows& rows) {
    const auto isOnHeap = [](const std::string& token) {
        const auto data = reinterpret_cast<std::uintptr_t>(token.data());
        const auto self = reinterpret_cast<std::uintptr_t>(&token);
        return data < self || data >= self + sizeof(token);
    };
    std::size_t bytes =
        sizeof(tarnwick::CommandRows) + rows.capacity() * sizeof(tarnwick::CommandRows::value_type);
    for (const auto& row : rows) {
        bytes += row.capacity() * sizeof(std::string);
        for (const auto& token : row) {
            if (isOnHeap(token)) {
                bytes += token.capacity() + 1;
            }
        }
    }
    return bytes;
}
