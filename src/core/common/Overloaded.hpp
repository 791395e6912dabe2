// One visitor from several lambdas, for std::visit over the variants of events and messages.
#pragma once

namespace lumereth {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out: not every compiler we build with deduces an aggregate's template arguments.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace lumereth
