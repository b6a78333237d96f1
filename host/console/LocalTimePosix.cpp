/*
 * Converts through localtime_r, which fills a caller's buffer, not a shared one.
 */
#include "host/console/LocalTime.h"

namespace standin_host {

std::tm LocalTime(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

}  // namespace standin_host
