#pragma once

namespace fuzzsupport {

// Keeps the trace composing every line, as in the field, but writing none:
// millions of inputs would otherwise flood the terminal and slow the run.
void QuietTrace();

}  // namespace fuzzsupport
