#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/window/window_system.h"
#include "webview/bindings.h"

namespace CorvaneEQ::webhost {

// How SetSize's size is meant.
enum class SizeHint : int { none = 0, minimum = 1, maximum = 2, fixed = 3 };

// The web view as every bindings class sees it: the table of bound page
// functions, the handling of the page's call messages and the answers, over
// the browser operations a concrete web view implements.
//
// UI thread only, with one exception: Dispatch, which a concrete web view
// accepts from any thread.
class Webview {
public:
    // The script's result as JSON (null when it has none or failed).
    using ScriptCallback = std::function<void(const Json& result)>;

    virtual ~Webview() = default;

    virtual void SetTitle(const std::string& title) = 0;
    // Pixels.
    virtual void SetSize(int width, int height, SizeHint hint) = 0;
    // Folder of the page's files, with a trailing separator.
    virtual std::string GetContentRoot() = 0;
    // A URL or a path.
    virtual void Navigate(const std::string& url) = 0;
    // Runs `script` in the current document; `callback` (may be empty)
    // receives its result later.
    virtual void EvalJS(const std::string& script, ScriptCallback callback) = 0;
    // Runs `script` at the creation of every later document, before the
    // document's own scripts.
    virtual void Init(const std::string& script) = 0;
    virtual platform::window::WindowId GetWindowHandle() = 0;
    virtual void Terminate() = 0;
    virtual void SetVisible(bool /*visible*/) {}
    virtual void SetContentScale(double /*scale*/) {}
    // Runs `closure` on the UI thread: at once when called there, later
    // from any other thread. A closure still waiting when the web view is
    // destroyed never runs.
    virtual void Dispatch(std::function<void()> closure) = 0;

    // Makes `name` callable from every later document and stores `function`
    // under it, replacing a function bound earlier under the same name.
    void BindFunction(const std::string& name, BoundFunction function);
    // Removes `name` from every later document and the current one; nothing
    // happens when it is not bound.
    void UnbindFunction(const std::string& name);

    // One call message from the page (UTF-8 JSON text). Never throws: a
    // message without a usable id is dropped, a call of an unbound name is
    // not answered, and any failure while a call is handled rejects it with
    // the failure's text.
    void OnMessage(const std::string& text) noexcept;

    // Answers call `seq`: status 0 fulfils the page's promise with `result`,
    // anything else rejects it. The script is built at once (a text that is
    // not valid UTF-8 throws the JSON library's type_error 316 for a
    // fulfilment) and evaluated through Dispatch.
    void ResolveFunctionDispatch(std::int32_t seq, int status, const Json& result);

private:
    void dispatchScript(std::string script);

    std::map<std::string, BoundFunction> functions_;
};

// A page function that is a member of a bindings object and reads only the
// call's arguments, under the name the page calls it by.
template <class Object>
struct PageMethod {
    const char* name;
    Json (Object::*method)(const Json& params);
};

// Binds each of `methods` of `object`, in order: what most bindings
// classes' Bind does.
template <class Object, std::size_t N>
void bindPageMethods(Webview* webview, Object* object, const PageMethod<Object> (&methods)[N]) {
    for (const PageMethod<Object>& entry : methods) {
        const auto method = entry.method;
        webview->BindFunction(entry.name, [object, method](Webview*, std::int32_t, const std::string&,
                                                           const Json& params) { return (object->*method)(params); });
    }
}

}  // namespace CorvaneEQ::webhost
