// CUpdateTask: a bases update on a worker thread of its own over the updater library's
// DownloadUpdate, which reports every server it asks back to the task (one event-log record
// each). A newer bases file is checked and installed, and the service reloads its bases.
#pragma once

#include <atomic>

#include "zep/winuser.h"
#include "task.h"
#include "zep/handle.h"
#include "zep/update/update_callback.h"

namespace zep::service {

inline constexpr WCHAR kUpdaterLibrary[] = u"updater.dll";
inline constexpr WCHAR kDownloadUpdateExport[] = u"DownloadUpdate";
// The private folder of each download is made below this one.
inline constexpr WCHAR kDownloadParentFolder[] = u"\\Temp";

// Start's results.
inline constexpr int UPDATE_START_OK = 0;
inline constexpr int UPDATE_START_NO_THREAD = 1;
inline constexpr int UPDATE_START_NO_UPDATER = 3;

using DownloadUpdateProc = UpdateResult (*)(const WCHAR* source, const WCHAR* destination, DWORD installedDate,
                                            IUpdateCallback* callback);

class CUpdateTask final : public CTask, private IUpdateCallback {
public:
    explicit CUpdateTask(const TaskContext& context);
    // Waits for the worker's last step (it posts the end and returns), then frees the updater.
    ~CUpdateTask() override;
    CUpdateTask(const CUpdateTask&) = delete;
    CUpdateTask& operator=(const CUpdateTask&) = delete;

    // DownloadUpdate's reports: one record per server asked. Answers 0.
    int OnEvent(int source, int code, WPARAM param, LPARAM value) override;
    // sink: the IUpdateCallback of a watching dialog, or NULL. Window and path are not used.
    int Start(void* sink, HWND window, const WCHAR* path) override;
    // An update cannot be stopped: 1.
    int Stop() override { return 1; }

    DWORD InstalledBasesDate() const { return installedDate_; }

private:
    static DWORD UpdateThread(LPVOID task);
    void Run();
    void Notify(int code, const void* param);
    int OnUpdateEvent(int source, int code, const void* param, int value) override;

    UniqueHandle thread_;
    DWORD threadId_ = 0;
    HMODULE updater_ = nullptr;
    DownloadUpdateProc downloadUpdate_ = nullptr;
    WCHAR updateSource_[1024] = {};
    DWORD installedDate_ = 0;
};

}  // namespace zep::service
