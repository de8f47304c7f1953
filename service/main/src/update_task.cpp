// The update task: the download on its worker thread, the records of each server asked, and the
// install of new bases.
#include <cstdint>
#include <new>

#include "bases_install.h"
#include "c_update_task.h"
#include "private_download_file.h"
#include "protection_service.h"
#include "service_log.h"
#include "update_task.h"
#include "zep/module.h"
#include "zep/store/path_settings.h"
#include "zep/store/product_status.h"
#include "zep/store/time_conversions.h"
#include "zep/store/update_source_settings.h"
#include "zep/sync.h"
#include "zep/text.h"

namespace zep::service {
namespace {

// A smaller year, such as the 0 of a zeroed status, means that no usable date is stored, and
// installedDate_ is then left alone.
constexpr int kNoBasesBeforeYear = 1971;

}  // namespace

// Source and date are copied here, on the creating thread, so a setting changed later does not
// affect this download.
CUpdateTask::CUpdateTask(const TaskContext& taskContext) {
    source = 2;
    type = TASK_TYPE_UPDATE;
    context = taskContext;
    CProtectionService* service = GetService();
    UpdateSourceSettings updateSource{};
    if (service->GetSetting(SECTION_UPDATE_SOURCE, &updateSource, nullptr) == 0)
        zep::WideCopy(updateSource_, UPDATE_SOURCE_CHARS, updateSource.source);
    ProductStatus status{};
    if (service->GetSetting(SECTION_STATUS, &status, nullptr) == 0 && status.bases.year >= kNoBasesBeforeYear)
        installedDate_ = MakeLocalTime(static_cast<WORD>(status.bases.year), static_cast<WORD>(status.bases.month),
                                       static_cast<WORD>(status.bases.day), 0, 0, 0);
}

CUpdateTask::~CUpdateTask() {
    // The thread runs on this object and calls into the updater library, so it must have ended
    // before either goes. For the same reason the task must not be destroyed on its own thread,
    // which would wait for itself forever.
    if (thread_) WaitForSingleObject(thread_.get(), INFINITE);
    if (updater_) FreeLibrary(updater_);
}

int CUpdateTask::Start(void* callback, HWND, const WCHAR*) {
    if (!updater_) updater_ = LoadLibraryW(kUpdaterLibrary);
    if (!updater_) return UPDATE_START_NO_UPDATER;
    downloadUpdate_ = reinterpret_cast<DownloadUpdateProc>(GetProcAddressW(updater_, kDownloadUpdateExport));
    if (!downloadUpdate_) return UPDATE_START_NO_UPDATER;
    // Set before the thread is created, since Run reads it at once. The caller's sink has to be an
    // IUpdateCallback and must stay valid until the thread ends.
    sink = callback;
    thread_.reset(CreateThread(nullptr, 0, &CUpdateTask::UpdateThread, this, 0, &threadId_));
    return thread_ ? UPDATE_START_OK : UPDATE_START_NO_THREAD;
}

DWORD CUpdateTask::UpdateThread(LPVOID task) {
    static_cast<CUpdateTask*>(task)->Run();
    return 0;
}

void CUpdateTask::Notify(int code, const void* param) {
    if (auto* callback = static_cast<IUpdateCallback*>(sink)) callback->OnUpdateEvent(2, code, param, 0);
}

void CUpdateTask::Run() {
    if (owner) owner->OnTaskState(this, TASK_STARTED, 0, 0);
    Notify(EVENT_UPDATE_STARTED, nullptr);
    Notify(EVENT_UPDATE_REQUEST, updateSource_);
    UpdateResult result = UPDATE_FAILED;
    {
        // The download lives in a folder of its own, gone again before the task reports its end.
        CPrivateDownloadFile download;
        // Without a folder the result stays UPDATE_FAILED and nothing is installed, but the events
        // below are still sent. The task passes itself as the callback, so the updater's events
        // arrive in OnUpdateEvent.
        if (download.Create(kDownloadParentFolder))
            result = downloadUpdate_(updateSource_, download.Path(), installedDate_, this);
        // The event has only a pointer for its data, so the number itself travels in it, widened
        // to pointer size; the receiver must not dereference it.
        Notify(EVENT_UPDATE_DOWNLOADED, reinterpret_cast<const void*>(static_cast<std::intptr_t>(result)));
        if (result == UPDATE_DOWNLOADED) {
            CProtectionService* service = GetService();
            PathSettings paths{};
            service->GetSetting(SECTION_PATHS, &paths, nullptr);
            // Runs while the download object is still in scope, because its destructor takes the
            // file away. The reload is handed over as a callback, so InstallBases decides when it
            // runs.
            HRESULT installed = InstallBases(download.Path(), paths.paths[PATH_BASES_FILE].path,
                                             [service] { return service->ReloadAfterUpdate(); });
            Notify(EVENT_UPDATE_INSTALLED, reinterpret_cast<const void*>(static_cast<std::intptr_t>(installed)));
        }
    }
    Notify(EVENT_UPDATE_FINISHED, nullptr);
    // The list destroys the task on the main thread once this arrives: nothing of the task is
    // used after it.
    if (owner) owner->OnTaskState(this, TASK_FINISHED, result, 0);
}

int CUpdateTask::OnUpdateEvent(int eventSource, int code, const void* param, int value) {
    // The pointer travels as a WPARAM through the common event slot and is turned back into a
    // string in OnEvent.
    return OnEvent(eventSource, code, reinterpret_cast<WPARAM>(param), value);
}

int CUpdateTask::OnEvent(int, int code, WPARAM param, LPARAM value) {
    // Only the updater's request events are logged. The one that Run sends goes straight to the
    // sink and does not pass here, so it makes no record.
    if (code != EVENT_UPDATE_REQUEST || !context.log) return 0;
    LogEvent(*context.log, QR_EV_UPDATE_RESULT, static_cast<BYTE>(context.tag),
             {reinterpret_cast<const WCHAR*>(param), static_cast<DWORD>(value)});
    return 0;
}

CTask* CreateUpdateTask(ITaskOwner* owner, DWORD, const TaskContext& context) {
    // A null answer makes CTaskList::CreateTask give up before anything is listed; a failed
    // allocation below ends the same way.
    if (GetService()->IsNetworkBlocked()) return nullptr;
    auto* task = new (std::nothrow) CUpdateTask(context);
    if (task) task->owner = owner;
    return task;
}

}  // namespace zep::service
