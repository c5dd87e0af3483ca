// A cleanup said once: the action runs when the scope is left, whichever way it is left
// (a return, a failure, a break).
#pragma once
#include <utility>

template <typename Action>
struct ScopeExit {
  Action action;
  explicit ScopeExit(Action a) : action(std::move(a)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() { action(); }
};
