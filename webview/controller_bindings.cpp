/*
 * Offers the plug-in controller's parameters, edits, unit selection and messages to the page as
 * named functions. The constructor fills a table of them, and Bind registers the table on each new
 * web view. Arguments are read from the call's array by position. Parameter changes travel the
 * other way through one shared proxy: subscribeParameter attaches it to a parameter, and Bind
 * points it at the current web view. Subscriptions are kept by id so that they can be undone
 * before this object goes.
 */
#include "webview/controller_bindings.h"

#include <algorithm>

#include "plugin/controller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "vst3/string_convert.h"
#include "webview/page_arguments.h"
#include "webview/parameter_json.h"
#include "webview/webview.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::webhost {

namespace {
// JSON's iteration of a value that names one or several things: an array's
// elements, an object's member values in key order, nothing for null, any
// other value once.
template <typename Visit>
void forEachElement(const Json& value, Visit&& visit) {
    // The value 7 is visited once, [3, 5] twice, and null not at all.
    if (value.is_array() || value.is_object()) {
        for (const Json& element : value) visit(element);
    } else if (!value.is_null()) {
        visit(value);
    }
}
}  // namespace

WebviewControllerBindings::WebviewControllerBindings(CorvaneEQController& controller) : controller_(&controller) {
    CorvaneEQController& c = controller;
    // The functions hold this object or a reference to the controller, not copies, so both must
    // exist for as long as the page can call them.
    functions_ = {
        {"getParameterObject", [this](Webview*, const Json& p) { return getParameterObject(p); }},
        {"getParameterObjects", [this](Webview*, const Json& p) { return getParameterObjects(p); }},
        {"subscribeParameter", [this](Webview*, const Json& p) { return subscribeParameter(p); }},
        {"setParamNormalized",
         [&c](Webview*, const Json& p) {
             // The result code becomes a boolean: the page sees true only for kResultOk. Functions
             // that return a value, such as normalizedParamToPlain, pass the number through.
             return Json(c.setParamNormalized(readUint32(argAt(p, 0)), readDouble(argAt(p, 1))) == kResultOk);
         }},
        {"normalizedParamToPlain",
         [&c](Webview*, const Json& p) {
             return Json(c.normalizedParamToPlain(readUint32(argAt(p, 0)), readDouble(argAt(p, 1))));
         }},
        {"getParamNormalized",
         [&c](Webview*, const Json& p) { return Json(c.getParamNormalized(readUint32(argAt(p, 0)))); }},
        {"beginEdit",
         [&c](Webview*, const Json& p) { return Json(c.beginEdit(readUint32(argAt(p, 0))) == kResultOk); }},
        {"performEdit",
         [&c](Webview*, const Json& p) {
             return Json(c.performEdit(readUint32(argAt(p, 0)), readDouble(argAt(p, 1))) == kResultOk);
         }},
        {"endEdit", [&c](Webview*, const Json& p) { return Json(c.endEdit(readUint32(argAt(p, 0))) == kResultOk); }},
        {"getParameterCount", [&c](Webview*, const Json&) { return Json(c.getParameterCount()); }},
        {"getSelectedUnit", [&c](Webview*, const Json&) { return Json(c.getSelectedUnit()); }},
        {"selectUnit", [&c](Webview*, const Json& p) { return Json(c.selectUnit(readInt32(argAt(p, 0)))); }},
        {"sendMessage", [this](Webview*, const Json& p) { return sendMessage(p); }},
    };
}

WebviewControllerBindings::~WebviewControllerBindings() {
    // The parameters let go of the proxy first, while the list of ids is still there to find them
    // by.
    UnsubscribeAll();
    // Pushes still waiting in a web view's queue hold the proxy; detached,
    // they come to nothing.
    DetachWebview();
}

void WebviewControllerBindings::Bind(Webview* webview) {
    // Each registration holds its own copy of the function, though the copy still refers to this
    // object. The call's sequence number and name are not passed on.
    for (const auto& [name, function] : functions_)
        webview->BindFunction(name, [function](Webview* w, std::int32_t, const std::string&, const Json& params) {
            return function(w, params);
        });
    // The single proxy now serves this web view in place of the one before. Subscriptions made
    // earlier and not undone stay attached to it.
    proxy().setWebview(webview);
}

void WebviewControllerBindings::DetachWebview() {
    // Only the target is taken away. The proxy itself stays, along with its subscriptions, until
    // UnsubscribeAll or a new Bind.
    if (proxy_) proxy_->setWebview(nullptr);
}

void WebviewControllerBindings::UnsubscribeAll() {
    // Parameters are looked up by id again instead of being kept as pointers, so one that the
    // controller no longer has is skipped.
    if (proxy_ && controller_ != nullptr)
        for (const std::uint32_t id : subscribed_)
            if (Parameter* parameter = controller_->getParameterObject(id)) parameter->removeDependent(proxy_);
    // Emptied so that a later subscribeParameter attaches the proxy again instead of taking the id
    // for subscribed.
    subscribed_.clear();
}

ParameterDependenciesProxy& WebviewControllerBindings::proxy() {
    // Made on first use. The new object already carries one reference, and owned takes that one
    // over without adding another.
    if (!proxy_) proxy_ = owned(new ParameterDependenciesProxy(thread_));
    return *proxy_;
}

Json WebviewControllerBindings::getParameterObject(const Json& params) {
    Parameter* parameter = controller_->getParameterObject(readUint32(argAt(params, 0)));
    // An unknown id answers null and is not an error.
    return parameter != nullptr ? ParameterToJson(*parameter) : Json();
}

Json WebviewControllerBindings::getParameterObjects(const Json& params) {
    // Indexed by parameter id, not in request order; null when no id names
    // a parameter.
    Json result;
    forEachElement(argAt(params, 0), [&](const Json& element) {
        const auto id = static_cast<std::uint32_t>(readInt32(element));
        Parameter* parameter = controller_->getParameterObject(id);
        if (parameter == nullptr) return;
        // The array is made only when a parameter is found, and it grows to the highest id found.
        // For ids 5 and 2 it first gets six entries with 5 filled, then 2 is filled in, and 0, 1,
        // 3 and 4 stay null.
        if (result.is_null()) result = Json::array();
        while (result.size() <= id) result.push_back(nullptr);
        result[id] = ParameterToJson(*parameter);
    });
    return result;
}

Json WebviewControllerBindings::subscribeParameter(const Json& params) {
    const std::uint32_t id = readUint32(argAt(params, 0));
    Parameter* parameter = controller_->getParameterObject(id);
    if (parameter == nullptr) return Json();
    // A repeated subscription still answers true but does not attach the proxy a second time,
    // which matches the single removal per id in UnsubscribeAll.
    if (std::find(subscribed_.begin(), subscribed_.end(), id) == subscribed_.end()) {
        parameter->addDependent(&proxy());
        subscribed_.push_back(id);
    }
    return true;
}

Json WebviewControllerBindings::sendMessage(const Json& params) {
    const std::string messageId = readString(argAt(params, 0));
    const Json attributes = argAt(params, 1);
    // Takes over the reference that allocateMessage returns, so the message is released on every
    // way out, including an exception from a value below.
    IPtr<IMessage> message = owned(controller_->allocateMessage());
    if (!message) return false;
    message->setMessageID(messageId.c_str());
    IAttributeList* list = message->getAttributes();
    if (list == nullptr) return false;
    // An object gives its member names as keys. An array would give its positions, "0", "1" and so
    // on, and null gives no items.
    for (const auto& item : attributes.items()) {
        const std::string& key = item.key();
        const Json& value = item.value();
        switch (value.type()) {
            // The stored type follows how the number was written: 2.5 is set as a float, but 2 and
            // -2 as integers. A receiver that expects fractions must therefore be ready for an
            // integer when the value happens to be whole.
            case Json::value_t::number_float: list->setFloat(key.c_str(), value.get<double>()); break;
            case Json::value_t::number_integer: list->setInt(key.c_str(), value.get<std::int64_t>()); break;
            case Json::value_t::number_unsigned:
                // All 64 bits kept.
                list->setInt(key.c_str(), static_cast<std::int64_t>(value.get<std::uint64_t>()));
                break;
            case Json::value_t::boolean:
                // Attributes have no boolean; the library's own refusal
                // rejects the call before anything is sent.
                value.get<std::int64_t>();
                break;
            case Json::value_t::string: {
                // Held in a local so that the converted text outlasts the setString call that
                // reads it.
                const std::u16string text = vst3::utf8ToUtf16(value.get_ref<const std::string&>());
                list->setString(key.c_str(), reinterpret_cast<const TChar*>(text.c_str()));
                break;
            }
            case Json::value_t::binary: {
                const auto& bytes = value.get_binary();
                list->setBinary(key.c_str(), bytes.data(), static_cast<uint32>(bytes.size()));
                break;
            }
            default: break;  // null, objects and arrays carry nothing
        }
    }
    // Checked only after the attributes are filled in, so an unsuitable value rejects the call
    // even with no peer connected. A true answer means that the message was passed on, not that
    // the peer accepted it.
    if (controller_->getPeer() == nullptr) return false;
    controller_->sendMessage(message);
    return true;
}

}  // namespace CorvaneEQ::webhost
