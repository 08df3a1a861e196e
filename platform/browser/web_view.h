#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/window/window_system.h"

// The browser the editor page runs in, shaped like the embedded-browser
// model the editor was designed against: an environment made for a profile
// folder, a controller that places a web view on a window, and the web view
// with its settings, scripts and web messages. Everything completes
// asynchronously on the UI thread, through the UiEventLoop the engine was
// given.
namespace CorvaneEQ::platform::browser {

using window::Rect;
using window::WindowId;

using EventToken = std::uint64_t;

// What a page may ask for. The values are the embedded browser's own, so
// code written against its numbers keeps them.
enum class PermissionKind : int {
    unknown = 0,
    microphone = 1,
    camera = 2,
    geolocation = 3,
    notifications = 4,
    otherSensors = 5,
    clipboardRead = 6,
    multipleAutomaticDownloads = 7,
    fileReadWrite = 8,
    autoplay = 9,
    localFonts = 10,
    midiSystemExclusiveMessages = 11,
    windowManagement = 12,
};

enum class PermissionState : int { defaultState = 0, allow = 1, deny = 2 };

class WebMessageReceivedArgs {
public:
    WebMessageReceivedArgs(std::string source, std::string json, std::optional<std::string> text)
        : source_(std::move(source)), json_(std::move(json)), text_(std::move(text)) {}
    // URL of the document that posted the message.
    const std::string& source() const { return source_; }
    // The message as JSON text (a posted string arrives as a JSON string).
    const std::string& webMessageAsJson() const { return json_; }
    // The message when the page posted a string; false for anything else.
    bool tryGetWebMessageAsString(std::string& text) const {
        if (!text_) return false;
        text = *text_;
        return true;
    }

private:
    std::string source_;
    std::string json_;
    std::optional<std::string> text_;
};

class PermissionRequestedArgs {
public:
    PermissionRequestedArgs(std::string uri, PermissionKind kind) : uri_(std::move(uri)), kind_(kind) {}
    const std::string& uri() const { return uri_; }
    PermissionKind permissionKind() const { return kind_; }
    PermissionState state() const { return state_; }
    // defaultState leaves the decision to the browser.
    void setState(PermissionState state) { state_ = state; }

private:
    std::string uri_;
    PermissionKind kind_;
    PermissionState state_ = PermissionState::defaultState;
};

class BrowserSettings {
public:
    virtual ~BrowserSettings() = default;
    // Zooming with the control key (wheel, +, -, 0). Takes effect in the
    // documents created after the change.
    virtual void setZoomControlEnabled(bool enabled) = 0;
    virtual bool zoomControlEnabled() const = 0;
    // Zooming with a touch pinch. Takes effect like the zoom control.
    virtual void setPinchZoomEnabled(bool enabled) = 0;
    virtual bool pinchZoomEnabled() const = 0;
};

class BrowserWebView {
public:
    // ok is false when the script could not be run (no document, browser
    // gone); resultJson is then empty. A script that throws or whose value
    // has no JSON form gives "null".
    using ScriptCompleted = std::function<void(bool ok, const std::string& resultJson)>;
    using WebMessageHandler = std::function<void(BrowserWebView& sender, const WebMessageReceivedArgs& args)>;
    using PermissionHandler = std::function<void(BrowserWebView& sender, PermissionRequestedArgs& args)>;

    virtual ~BrowserWebView() = default;

    virtual BrowserSettings& settings() = 0;

    // Loads a URL, or a file given by its absolute path. Top-level
    // documents stay inside the content root: anything else is refused and
    // the current document stays.
    virtual void navigate(const std::string& uriOrPath) = 0;
    // URL of the current top-level document.
    virtual std::string source() const = 0;

    // Runs in every document created later, before the document's own
    // scripts, in the order added.
    virtual void addScriptToExecuteOnDocumentCreated(const std::string& script) = 0;
    // Runs in the current top-level document; the result is the script's
    // value as JSON text.
    virtual void executeScript(const std::string& script, ScriptCompleted completed) = 0;

    // A `message` event with `data` = text on window.chrome.webview of the
    // current top-level document.
    virtual void postWebMessageAsString(const std::string& text) = 0;
    // Messages posted with window.chrome.webview.postMessage by a top-level
    // document inside the content root; others are not delivered.
    virtual EventToken addWebMessageReceived(WebMessageHandler handler) = 0;
    virtual void removeWebMessageReceived(EventToken token) = 0;

    // Raised for each kind the browser can grant before a top-level
    // document inside the content root loads; the state the handler sets
    // holds for that document's origin. Documents outside the content root
    // never get a permission.
    virtual EventToken addPermissionRequested(PermissionHandler handler) = 0;
    virtual void removePermissionRequested(EventToken token) = 0;

    // Opens the developer tools for this web view; false where the browser
    // cannot show them (no display, or not enabled for the environment).
    virtual bool openDevToolsWindow() = 0;
};

class BrowserController {
public:
    virtual ~BrowserController() = default;
    // The web view; null once closed.
    virtual BrowserWebView* webView() = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    // Physical pixels, relative to the window the controller was made on.
    virtual void setBounds(const Rect& bounds) = 0;
    virtual Rect bounds() const = 0;
    // Device pixels per CSS pixel; the page lays out in bounds / scale.
    virtual void setRasterizationScale(double scale) = 0;
    virtual double rasterizationScale() const = 0;
    // False when the browser keeps drawing at the scale it was started with
    // (EnvironmentOptions::deviceScale), as an embedded window does: a new
    // scale then needs a browser started with it.
    virtual bool scalesLive() const { return true; }
    // The browser never follows the monitor's scale on its own here; the
    // switch is kept for code that sets it.
    virtual void setShouldDetectMonitorScaleChanges(bool detect) = 0;
    virtual bool shouldDetectMonitorScaleChanges() const = 0;
    // Ends the web view and its document. Idempotent.
    virtual void close() = 0;
};

// An asynchronous creation under way. Destroying it before it completes
// cancels it: its completion is never called and what it held is released
// (a browser process started for it ends).
class PendingCreation {
public:
    virtual ~PendingCreation() = default;
};

class BrowserEnvironment {
public:
    // ok and a controller, or false and null.
    using ControllerCompleted = std::function<void(bool ok, std::shared_ptr<BrowserController> controller)>;

    virtual ~BrowserEnvironment() = default;
    // A controller on `parentWindow`. Top-level navigation, web messages
    // and permissions are confined to files below `contentRoot` (an
    // absolute folder; empty confines to nothing). Null when the creation
    // cannot start.
    virtual std::unique_ptr<PendingCreation> createController(WindowId parentWindow, const std::string& contentRoot,
                                                              ControllerCompleted completed) = 0;
};

struct EnvironmentOptions {
    // The browser's profile folder; it is created when missing.
    std::string userDataFolder;
    // Lets openDevToolsWindow show the developer tools.
    bool developerTools = false;
    // Device pixels per CSS pixel the browser starts with.
    double deviceScale = 1.0;
};

class BrowserEngine {
public:
    using EnvironmentCompleted = std::function<void(bool ok, std::shared_ptr<BrowserEnvironment> environment)>;

    virtual ~BrowserEngine() = default;
    // Starts a browser for the profile folder; `completed` runs later on the
    // UI thread. Null when it cannot start (no browser, no profile folder);
    // `completed` is then never called. The browser ends when the last of
    // the environment, its controllers and pending creations is released.
    virtual std::unique_ptr<PendingCreation> createEnvironment(const EnvironmentOptions& options,
                                                               EnvironmentCompleted completed) = 0;
};

}  // namespace CorvaneEQ::platform::browser
