/*
 * Connects a browser view to the page bridge: scripts go in through the view, text messages come
 * back through a handler held from construction to destruction.
 */
#include "tests/support/browser_webview.h"

#include "webview/page_scripts.h"

namespace CorvaneEQ::test {

using platform::browser::BrowserWebView;
using platform::browser::WebMessageReceivedArgs;

BrowserWebviewAdapter::BrowserWebviewAdapter(BrowserWebView& view, std::string contentRoot)
    : view_(view), contentRoot_(std::move(contentRoot)) {
    // Registered in the constructor, ahead of any script that Init can add.
    view_.addScriptToExecuteOnDocumentCreated(webhost::kTransportScript);
    messages_ = view_.addWebMessageReceived([this](BrowserWebView& sender, const WebMessageReceivedArgs& args) {
        std::string text;
        if (!args.tryGetWebMessageAsString(text)) return;
        OnMessage(text);
        sender.postWebMessageAsString(text);
    });
}

// The handler captures this, so it must not outlive the adapter; the view must.
BrowserWebviewAdapter::~BrowserWebviewAdapter() { view_.removeWebMessageReceived(messages_); }

void BrowserWebviewAdapter::EvalJS(const std::string& script, ScriptCallback callback) {
    view_.executeScript(script, [callback = std::move(callback)](bool ok, const std::string& result) {
        if (!callback) return;
        webhost::Json value = ok ? webhost::Json::parse(result, nullptr, false) : webhost::Json();
        // Unparsable text yields a discarded value rather than an exception.
        if (value.is_discarded()) value = nullptr;
        callback(value);
    });
}

}  // namespace CorvaneEQ::test
