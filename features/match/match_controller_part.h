#pragma once

#include <nlohmann/json.hpp>

#include "feature/controller_feature.h"
#include "feature/controller_services.h"
#include "features/match/match_curves.h"
#include "webview/bindings.h"

// Curve match on the controller's side: the page's copy of the curves and
// the three page functions that read, set and clear them. User-interface
// thread only.
namespace CorvaneEQ::Match {

class ControllerPart;

// The page functions. Each takes the call's argument array and answers its
// result; matchSetCurves throws the JSON library's type error for a flag
// that is present but not a boolean, which the bridge hands to the page as
// the call's rejection.
class MatchBindings final : public webhost::Bindings {
public:
    explicit MatchBindings(ControllerPart& part) : part_(part) {}

    // "matchGetCurves", "matchSetCurves", "matchClearCurves".
    void Bind(webhost::Webview* webview) override;

    nlohmann::json matchGetCurves(const nlohmann::json& params);
    nlohmann::json matchSetCurves(const nlohmann::json& params);
    nlohmann::json matchClearCurves(const nlohmann::json& params);

private:
    ControllerPart& part_;
};

class ControllerPart final : public EqControllerFeature {
public:
    explicit ControllerPart(EqControllerServices& services) : services_(services), bindings_(*this) {}

    void readComponentState(ByteReader& reader, std::uint32_t chunkVersion) override;
    void componentStateMissing(std::uint32_t stateVersion) override;

    // Keeps the curves as the page's, then sends them to the processor in
    // "CorvaneEQ.MatchCurves"; without a connection nothing is sent.
    void sendCurves(const MatchCurves& curves);
    const MatchCurves& curves() const { return curves_; }
    webhost::Bindings* bindings() override { return &bindings_; }
    MatchBindings& pageFunctions() { return bindings_; }

private:
    EqControllerServices& services_;
    MatchBindings bindings_;
    MatchCurves curves_{};
};

}  // namespace CorvaneEQ::Match
