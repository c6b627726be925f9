/*
 * The projector's drawing-data receiver is tied to the UI states. start initialises the receiver
 * at the projector's address, registers one set of callbacks and then launches polling without
 * waiting for it. Each callback first checks an alive flag that this object shares weakly and
 * clears on destruction, and only then touches the file-receive or folder-image notifiers. Saves,
 * conversion failures and the end of polling also feed analytics. Save failures and a full storage
 * show an error notice built from the window's localized texts.
 */
#include "app/qor_app/UI/ViewModel/DrawingDataReception.h"

#include "AppLocalizations.h"
#include "TextJoin.h"
#include "app/qor_app/UI/ViewModel/ConnectionMethods.h"

namespace lumora::app {

DrawingDataReception::DrawingDataReception(ProviderContainer& states, const ConnectionServices& services,
                                           Logger logger)
    : m_states(states), m_services(services), m_logger(std::move(logger))
{
}

// Late callbacks then see either a cleared flag or, once the member itself is destroyed, an
// expired pointer, and they return early in both cases.
DrawingDataReception::~DrawingDataReception() { *m_alive = false; }

Task<void> DrawingDataReception::start(PjInfo pjInfo)
{
    auto receiver = m_services.getQdf2();
    // Without a receiver, no callbacks are registered and no polling starts; only a warning is
    // logged.
    if (!receiver) {
        m_logger.w("No drawing-data reception registered");
        co_return;
    }
    // The receiver is initialised with the projector's address before the callbacks are registered
    // and before polling begins. Polling is not awaited, so start returns while it runs, and its
    // failure is only logged under "startPolling".
    co_await receiver->init(AccessPointConnection::projectorAddress(pjInfo));
    receiver->registerCallbacks(callbacks());
    FireAndForget(receiver->startPolling(), m_logger, "startPolling");
}

GetQdf2Callbacks DrawingDataReception::callbacks()
{
    // A weak copy keeps the callbacks from extending the flag's life. living is true only while
    // the flag can still be locked and reads true.
    std::weak_ptr<bool> alive = m_alive;
    auto living = [alive]() {
        auto flag = alive.lock();
        return flag && *flag;
    };
    // Both notifiers are captured by reference. They are reached only after the alive check
    // passes, which means this object, and with it its container reference, still exists.
    auto& files = m_states.notifier(fileReceiveStateProvider);
    auto& folder = m_states.notifier(folderImageStateProvider);
    GetQdf2Callbacks callbacks;
    callbacks.onPollingStop = [=, &files]() {
        if (living())
            files.pollingStop();
    };
    callbacks.onPolling = [=, &files]() {
        if (living())
            files.polling();
    };
    callbacks.onReceiving = [this, living, &files]() {
        if (!living())
            return;
        m_logger.i("Receiving drawing data");
        files.fileReceiving();
    };
    callbacks.onSaving = [this, living, &files]() {
        if (!living())
            return;
        m_logger.i("Saving drawing data");
        files.fileSaving();
    };
    // A received file is counted for analytics when a manager exists. The save is then marked
    // complete and the folder image is offered.
    callbacks.onSaved = [this, living, &files, &folder]() {
        if (!living())
            return;
        if (auto* manager = m_services.analytics())
            manager->incrementReceiveCount();
        files.fileSaveComplete();
        folder.showAvailable();
    };
    callbacks.onSaveFailed = [this, living, &files](SaveFileErrorCode code) {
        if (!living())
            return;
        files.fileSaveFailed();
        showSaveFailure(code);
    };
    // A full storage hides the folder image and shows the same cause list as a file that could not
    // be created.
    callbacks.onStorageFull = [this, living, &files, &folder]() {
        if (!living())
            return;
        files.storageFull();
        folder.showNothing();
        showStorageFull();
    };
    callbacks.onConverting = [=, &files]() {
        if (living())
            files.pptxConverting();
    };
    callbacks.onConverted = [=, &files]() {
        if (living())
            files.pptxConvertComplete();
    };
    callbacks.onConvertFailed = [this, living, &files]() {
        if (!living())
            return;
        if (auto* manager = m_services.analytics())
            manager->sendErrorCode();
        files.pptxConvertFailed();
    };
    // The receive count gathered during polling is sent when polling ends; that send also resets
    // the count to zero. The folder image is then hidden.
    callbacks.onPollingEnd = [this, living, &files, &folder]() {
        if (!living())
            return;
        if (auto* manager = m_services.analytics())
            manager->sendReceiveQdf2CountEvent();
        files.pollingEnd();
        folder.showNothing();
    };
    return callbacks;
}

namespace {

// The cause of a file that could not be written: a full disk or missing permissions.
std::string FileNotWrittenNotice(const qor_app::AppLocalizations& texts)
{
    // The failure sentence and the cause caption are joined as sentences, followed by the
    // full-disk and permission causes, each on its own line.
    return qor_app::JoinSentences(texts.lzdErrStrFailSaveReceivedata(), texts.lzdCapCause()).toStdString() + "\n" +
           texts.lzdCapDiskfull().toStdString() + "\n" + texts.lzdCapPermissions().toStdString();
}

} // namespace

void DrawingDataReception::showSaveFailure(SaveFileErrorCode code)
{
    const auto& texts = m_services.texts();
    std::string message;
    // A folder that cannot be created points the user to the save-folder setting. A file that
    // cannot be created lists the possible causes. otherError adds no text to the notice.
    switch (code) {
    case SaveFileErrorCode::createFolderError:
        message = texts.lzdErrStrFailSaveReceivedata().toStdString() + "\n" +
                  texts.lzdErrStrSavefolderSetting().toStdString();
        break;
    case SaveFileErrorCode::createFileError:
        message = FileNotWrittenNotice(texts);
        break;
    case SaveFileErrorCode::otherError:
        break;
    }
    // The dialog is not awaited. A failure while showing it is logged under the callback's name.
    FireAndForget(m_services.showOneButton(DialogType::error, message), m_logger, "onSaveFailed");
}

void DrawingDataReception::showStorageFull()
{
    FireAndForget(m_services.showOneButton(DialogType::error, FileNotWrittenNotice(m_services.texts())), m_logger,
                  "onStorageFull");
}

} // namespace lumora::app
