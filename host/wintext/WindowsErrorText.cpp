/*
 * Turns Windows error codes and flag sets into readable UTF-8 text for messages.
 */
#include "host/wintext/WindowsErrorText.h"

#include "host/wintext/WideText.h"

namespace standin_host {

std::string WindowsErrorText(DWORD code, HMODULE messages) {
    wchar_t* text = nullptr;
    // Inserts are ignored because no arguments are passed for placeholders such as %1.
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                        FORMAT_MESSAGE_IGNORE_INSERTS |
                        (messages != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : 0);
    const DWORD length =
        FormatMessageW(flags, messages, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length != 0 ? Utf8FromWide(std::wstring(text, length)) : std::string();
    // The system allocated this buffer, so LocalFree must release it, after the text is copied. On
    // failure the pointer is still null, which LocalFree accepts.
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message;
}

std::string FlagsInWords(DWORD flags, std::initializer_list<FlagMeaning> meanings) {
    std::string text;
    // Texts follow the list's order; bits without an entry are left out.
    for (const FlagMeaning& meaning : meanings) {
        if ((flags & meaning.flag) != 0) {
            text += (text.empty() ? "" : ", ") + std::string(meaning.text);
        }
    }
    return text;
}

}  // namespace standin_host
