/*
 * Moves the two level curves between the page, the controller's copy and the processor. A set or
 * clear call builds a whole MatchCurves and hands it to sendCurves, which replaces curves_ before
 * it writes the curve block into a message. A get call reads that copy alone, and loading a state
 * refills it without sending a message.
 */
#include "features/match/match_controller_part.h"

#include <algorithm>
#include <cmath>

#include "features/match/match_curve_block.h"
#include "features/match/match_message.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "webview/page_arguments.h"
#include "webview/webview.h"

namespace CorvaneEQ::Match {
namespace {

// Levels beyond ±200 dB are clamped, not refused: 350 is kept as 200. This also keeps a huge
// finite double such as 1e300 from overflowing the float it is narrowed to.
constexpr double kMaxPageDb = 200.0;

nlohmann::json badArguments() { return {{"ok", false}, {"reason", "bad arguments"}}; }

// One curve from the page's object: present only when its flag is true and
// its array holds exactly 241 finite numbers. The values read before a bad
// one are kept, as the page may show them.
bool readCurve(const nlohmann::json& object, const char* flag, const char* key, std::array<float, kGridPoints>& out) {
    // value() throws the library's type error for a flag of another type.
    if (!object.value(flag, false)) return false;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array() || found->size() != kGridPoints) return false;
    for (std::size_t i = 0; i < kGridPoints; ++i) {
        const nlohmann::json& v = (*found)[i];
        if (!v.is_number()) return false;
        const double db = v.get<double>();
        if (!std::isfinite(db)) return false;
        out[i] = static_cast<float>(std::clamp(db, -kMaxPageDb, kMaxPageDb));
    }
    return true;
}

}  // namespace

nlohmann::json MatchBindings::matchGetCurves(const nlohmann::json& /*params*/) {
    const MatchCurves& c = part_.curves();
    nlohmann::json ref = nlohmann::json::array();
    nlohmann::json cur = nlohmann::json::array();
    for (float v : c.ref) ref.push_back(static_cast<double>(v));
    for (float v : c.cur) cur.push_back(static_cast<double>(v));
    // The three literals repeat kGridStartHz, kGridStepsPerOctave and kMaxCorrectionDb, so a
    // change to those constants has to be made here too.
    return {{"hasRef", c.hasRef}, {"hasCur", c.hasCur}, {"ref", std::move(ref)}, {"cur", std::move(cur)},
            {"gridStartHz", 20},  {"stepsPerOct", 24},  {"maxCurveDb", 18}};
}

nlohmann::json MatchBindings::matchSetCurves(const nlohmann::json& params) {
    const nlohmann::json& object = webhost::argAt(params, 0);
    if (!object.is_object()) return badArguments();
    MatchCurves c;
    // Both reads finish before sendCurves, so a type error thrown for either flag leaves curves_
    // as it was. A refused array does not fail the call: that curve's flag stays false and the
    // answer is still ok.
    c.hasRef = readCurve(object, "hasRef", "ref", c.ref);
    c.hasCur = readCurve(object, "hasCur", "cur", c.cur);
    part_.sendCurves(c);
    return {{"ok", true}};
}

nlohmann::json MatchBindings::matchClearCurves(const nlohmann::json& /*params*/) {
    part_.sendCurves(MatchCurves{});
    return {{"ok", true}};
}

void ControllerPart::sendCurves(const MatchCurves& curves) {
    curves_ = curves;
    ByteWriter writer;
    writeMatchCurveBlock(curves, writer);
    Steinberg::Vst::IMessage* message = services_.allocateMessage();
    if (message == nullptr) return;
    message->setMessageID(kMatchCurvesMessage);
    if (Steinberg::Vst::IAttributeList* attributes = message->getAttributes())
        attributes->setBinary(kMatchCurvesAttribute, writer.bytes().data(),
                              static_cast<Steinberg::uint32>(writer.size()));
    services_.sendMessage(message);
    message->release();
}

void ControllerPart::readComponentState(ByteReader& reader, std::uint32_t /*chunkVersion*/) {
    MatchCurves loaded;
    // A block that fails to read clears the copy, so curves from an earlier state do not linger.
    curves_ = readMatchCurveBlock(reader, loaded) ? loaded : MatchCurves{};
}

void ControllerPart::componentStateMissing(std::uint32_t /*stateVersion*/) { curves_ = MatchCurves{}; }

void MatchBindings::Bind(webhost::Webview* webview) {
    static constexpr webhost::PageMethod<MatchBindings> kFunctions[] = {
        {"matchGetCurves", &MatchBindings::matchGetCurves},
        {"matchSetCurves", &MatchBindings::matchSetCurves},
        {"matchClearCurves", &MatchBindings::matchClearCurves},
    };
    // The table is static, so pointers into it stay valid after Bind returns.
    webhost::bindPageMethods(webview, this, kFunctions);
}

}  // namespace CorvaneEQ::Match
