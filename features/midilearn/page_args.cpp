#include "features/midilearn/page_args.h"

#include <limits>

#include "webview/page_arguments.h"

namespace CorvaneEQ::midilearn {

// Only JSON numbers are numbers here (a boolean is none); a number takes
// the bridge's saturating integer rule.
std::uint32_t pageParamIdArg(const nlohmann::json& params, std::size_t index) {
    const nlohmann::json& value = webhost::argAt(params, index);
    return value.is_number() ? webhost::readUint32(value) : std::numeric_limits<std::uint32_t>::max();
}

std::int32_t pageInt32Arg(const nlohmann::json& params, std::size_t index) {
    const nlohmann::json& value = webhost::argAt(params, index);
    return value.is_number() ? webhost::readInt32(value) : -1;
}

bool pageBoolArg(const nlohmann::json& params, std::size_t index) {
    const nlohmann::json& value = webhost::argAt(params, index);
    return value.is_boolean() && value.get<bool>();
}

}  // namespace CorvaneEQ::midilearn
