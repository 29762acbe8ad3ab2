#pragma once
// The program's direct uses of the platform toolkit outside the page's web view: choosers,
// external links, the embedded browser panel with the queue that lets workers drive it, and
// the web view keyboard fix. Toolkit work runs on the main thread (the thread that started
// the program); the browser functions may be called from any thread.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

namespace PlatformDialogs {

// Modal choosers; main thread. An empty path when canceled, or when another chooser is
// already open. Image files are png, jpg or jpeg in any letter case.
std::filesystem::path ChooseDirectory(const std::filesystem::path& start);
std::filesystem::path ChooseImageFile(const std::filesystem::path& start);

// Opens an http or https link in the user's browser; main thread. False for any other
// text or when the system refuses.
bool OpenExternalUrl(const std::string& url);

// Shows url in the panel, 920 x 720, titled; true once the panel shows it. Off the main
// thread it waits for the next queue pass, polling every 10 ms, and gives up with false
// when *cancel rises (a null cancel waits for ever).
bool OpenEmbeddedUrl(const std::string& url, const std::string& title,
                     const std::atomic<bool>* cancel);
// Whether the panel exists and is visible; waits like OpenEmbeddedUrl.
bool IsEmbeddedBrowserOpen(const std::atomic<bool>* cancel);
// Closes the panel and then brings back the window that was active when it opened; off the
// main thread it only queues this and returns.
void CloseEmbeddedBrowser();

// Runs the queued browser actions in order; does nothing off the main thread. Actions queued
// meanwhile wait for the next call. Called first in every idle poll.
void ProcessPendingBrowserActions();

// Gives Ctrl with , c h q s v w x z to the window's accelerators before the page. Once per
// process, before the first web view opens; later calls do nothing. Main thread.
void InstallWebViewKeyboardFix();

}  // namespace PlatformDialogs

// Appends an action for the main thread's next queue pass; any thread.
void QueueBrowserAction(std::function<void()> action);
// Called on the queuing thread after each action is queued, so that a resting main thread
// wakes to run it; empty for none. Any thread.
void SetBrowserActionWake(std::function<void()> wake);
