#pragma once
// The states of what a projector and the PC settle between them during a
// session. The projector keeps each as an int and the logs show its number,
// so the values stay as they are.

// Where the negotiation of the client resolution (the picture size the PC
// sends) stands.
namespace ClientResolutionStatus {
constexpr int kIdle = 0;           // nothing to do
constexpr int kRejected = 1;       // the projector refused the size asked for
constexpr int kAccepted = 2;       // the projector named or accepted a size: the capture takes it next
constexpr int kListReceived = 3;   // the projector sent the sizes it takes: choose one
constexpr int kUpdateChosen = 4;   // another size was chosen: ask the projector for it
constexpr int kUpdateSent = 5;     // asked; the answer is awaited
constexpr int kApplied = 6;        // the capture runs at the accepted size
constexpr int kChooseAgain = 7;    // the conditions changed: choose again
} // namespace ClientResolutionStatus

// Where a projector's server control (the projector's order to restart the
// sending) stands.
namespace ServerControlState {
constexpr int kNone = 0;
constexpr int kReceived = 1;    // ordered; the next capture sends the whole picture
constexpr int kInCapture = 2;   // the capture under way takes it: the projector's picture is set up again
} // namespace ServerControlState
