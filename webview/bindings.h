#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace CorvaneEQ::webhost {

class Webview;

// The JSON value of page calls, results and pushes; objects keep their keys
// in byte order.
using Json = nlohmann::json;

// A page function: runs on the UI thread inside the web view's message
// handling with the call's sequence number, the name it was bound under and
// its arguments (an array, in call order), and answers the value the page's
// promise is fulfilled with. Whatever it throws rejects the promise with the
// exception's text.
using BoundFunction =
    std::function<Json(Webview* webview, std::int32_t seq, const std::string& name, const Json& params)>;

// A group of page functions. `Bind` registers each of them on a web view
// with Webview::BindFunction, in the group's fixed order; it is called again
// for every new web view (every opened editor), so an object outlives every
// web view it was bound to.
//
// There is deliberately no virtual destructor: the controller or a
// feature's controller part owns each bindings object through its concrete
// type, never through this interface.
class Bindings {
public:
    virtual void Bind(Webview* webview) = 0;

protected:
    Bindings() = default;
    ~Bindings() = default;
    Bindings(const Bindings&) = delete;
    Bindings& operator=(const Bindings&) = delete;
};

}  // namespace CorvaneEQ::webhost
