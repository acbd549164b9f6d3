#pragma once

#include <QString>

#include <functional>

/// A seam in the file layer for proving that a write of several steps leaves whole files at every point. Every step
/// that changes what is on disk ("create", "write", "fsync", "setxattr", "rename", "mkdir", "remove") passes here
/// first. The product sets no hook; a test sets one that throws a FileError at a chosen step, as a full disk would,
/// or ends the process there, as kill -9 would.
namespace Files::FaultInjection {

using Hook = std::function<void(const char* step, const QString& path)>;

/// Set while no file operation runs (a test's set-up, or a forked child before its work).
void setHook(Hook hook);

/// Runs the hook, if any, before `step` on `path`.
void reach(const char* step, const QString& path);

} // namespace Files::FaultInjection
