#include "Engine/QuorvUtils/CCallLocationDialog.h"

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"

void CCallLocationDialog::CallLocationDialog()
{
    if (CFGetOSVersion() < kFirstVersionWithRequest)
        return;
    // No location service stands behind Wi-Fi names on this platform: the
    // request is only remembered.
    m_requested = true;
}
