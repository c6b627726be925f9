#pragma once
// Where a projector's negotiation of the client resolution (the picture size
// the PC sends) stands. The projector keeps it as an int and the logs show
// its number, so the values stay as they are.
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
