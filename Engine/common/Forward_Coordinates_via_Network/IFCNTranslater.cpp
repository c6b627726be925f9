/*
 * Default bodies for the translater interface. The setters only store the manager pointer and
 * callbacks for derived classes to use, and every other hook does nothing and returns 0 where it
 * returns a value.
 */
#include "Forward_Coordinates_via_Network/IFCNTranslater.h"

IFCNTranslater::~IFCNTranslater() = default;
void IFCNTranslater::SetProjectorManagerNetwork(void* manager) { m_pProjectorManager = manager; }
void IFCNTranslater::SetFCNCallbackMessageProc(FCNCallbackMessageProc callback) { m_pCallback = callback; }
void IFCNTranslater::SetFCNTouchCallbackMessageProc(FCNCallbackMessageProc callback) { m_pTouchCallback = callback; }
// CFCNTranslater overrides this to log, clear its injection state and forward the code to the
// owner.
void IFCNTranslater::OnErrorEvent(int, int) {}
int IFCNTranslater::LaunchModule(int, int, void*, bool) { return 0; }
int IFCNTranslater::EndModule(void*) { return 0; }
int IFCNTranslater::AnalysisCopyDataCommand(void*, void*) { return 0; }
int IFCNTranslater::CheckLaunchModule(bool, int, void*) { return 0; }
int IFCNTranslater::StartTimerThread() { return 0; }
int IFCNTranslater::StopTimerThread() { return 0; }
int IFCNTranslater::AddClient(int, unsigned long, unsigned long, int, int, int, bool, unsigned int) { return 0; }
int IFCNTranslater::DelClient(int) { return 0; }
