#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "webview/webview.h"

// A web view without a browser: records the scripts it is given, queues
// what is dispatched until the test drains it on its UI thread, and echoes
// received messages as the browser does.
namespace CorvaneEQ::test {

class RecordingWebview final : public webhost::Webview {
public:
    struct Evaluation {
        std::string script;
        std::thread::id thread;
    };

    void SetTitle(const std::string&) override {}
    void SetSize(int, int, webhost::SizeHint) override {}
    std::string GetContentRoot() override { return {}; }
    void Navigate(const std::string&) override {}
    void EvalJS(const std::string& script, ScriptCallback) override {
        std::lock_guard lock(mutex_);
        evaluations_.push_back({script, std::this_thread::get_id()});
    }
    void Init(const std::string& script) override {
        std::lock_guard lock(mutex_);
        initScripts_.push_back(script);
    }
    platform::window::WindowId GetWindowHandle() override { return platform::window::kNoWindow; }
    void Terminate() override {}
    void Dispatch(std::function<void()> closure) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(closure));
    }

    // A message from the page, handled and then echoed.
    void receive(const std::string& text) {
        OnMessage(text);
        std::lock_guard lock(mutex_);
        echoes_.push_back(text);
    }
    // Runs what was dispatched so far, in order, on the calling thread;
    // answers how many ran.
    std::size_t drain() {
        std::vector<std::function<void()>> queued;
        {
            std::lock_guard lock(mutex_);
            queued.swap(queue_);
        }
        for (auto& closure : queued) closure();
        return queued.size();
    }

    std::size_t queued() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }
    std::vector<Evaluation> evaluations() const {
        std::lock_guard lock(mutex_);
        return evaluations_;
    }
    std::vector<std::string> evaluatedScripts() const {
        std::vector<std::string> scripts;
        for (const Evaluation& e : evaluations()) scripts.push_back(e.script);
        return scripts;
    }
    std::vector<std::string> initScripts() const {
        std::lock_guard lock(mutex_);
        return initScripts_;
    }
    std::vector<std::string> echoes() const {
        std::lock_guard lock(mutex_);
        return echoes_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        evaluations_.clear();
        initScripts_.clear();
        echoes_.clear();
        queue_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Evaluation> evaluations_;
    std::vector<std::string> initScripts_;
    std::vector<std::string> echoes_;
    std::vector<std::function<void()>> queue_;
};

}  // namespace CorvaneEQ::test
