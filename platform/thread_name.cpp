#include "platform/thread_name.h"

#include <pthread.h>

#include <cstring>

namespace CorvaneEQ::platform {

void nameCurrentThread(const char* name) noexcept {
    if (name == nullptr) return;
    // Linux refuses names longer than 15 bytes rather than cutting them.
    char shortName[16] = {};
    std::strncpy(shortName, name, sizeof shortName - 1);
    pthread_setname_np(pthread_self(), shortName);
}

}  // namespace CorvaneEQ::platform
