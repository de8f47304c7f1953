/*
 * Keeps the product's file and folder paths, each with a lock word. Reset derives them from the
 * program folder and creates the backup and reports folders; Set and ReadFields only replace
 * strings and create nothing.
 */
#include <string>

#include "settings_section.h"
#include "zep/fileapi.h"
#include "zep/store/path_settings.h"

namespace {

// The program folder joined with a name, with one separator between them; cut to the field.
void JoinProgramPath(WCHAR* field, const WCHAR* folder, const char16_t* name) {
    // A null folder counts as empty, and an empty folder still gets a separator, so the name
    // "Backup" alone gives "\Backup".
    std::u16string path = folder ? folder : u"";
    if (path.empty() || (path.back() != u'\\' && path.back() != u'/')) path += u'\\';
    path += name;
    // A path of exactly SETTINGS_PATH_CHARS characters is cut too, because the last place in the
    // field belongs to the terminator.
    if (path.size() >= SETTINGS_PATH_CHARS) path.resize(SETTINGS_PATH_CHARS - 1);
    path.copy(field, path.size());
    field[path.size()] = 0;
}

class CPathsSection : public CSettingsSectionOf<PathSettings> {
public:
    CPathsSection() : CSettingsSectionOf(SECTION_PATHS) {}

    // The form holds no count of paths. Adding an entry to the array makes an older, shorter
    // record fail in the reader, and Deserialize then keeps the current paths.
    void WriteFields(CSectionWriter& writer) const override {
        for (const SettingsPath& entry : record_.paths) {
            writer.PutU16(entry.lock);
            writer.PutString(entry.path, SETTINGS_PATH_CHARS);
        }
    }

    void ReadFields(CSectionReader& reader, PathSettings& next) override {
        for (SettingsPath& entry : next.paths) {
            entry.lock = reader.GetU16();
            reader.GetString(entry.path, SETTINGS_PATH_CHARS);
        }
    }

    // Runs with the section lock held, so other users of this section wait while the folders are
    // created.
    void Reset(const WCHAR* programFolder) override {
        record_ = PathSettings{};
        JoinProgramPath(record_.paths[PATH_BASES_FILE].path, programFolder, u"zep20sym.avc");
        JoinProgramPath(record_.paths[PATH_BACKUP_FOLDER].path, programFolder, u"Backup");
        JoinProgramPath(record_.paths[PATH_GUI_LIBRARY].path, programFolder, u"daskel_ee.dll");
        JoinProgramPath(record_.paths[PATH_REPORTS_FOLDER].path, programFolder, u"ZEP Reports");
        // An existing folder, or one that cannot be made, is left to its users.
        CreateDirectoryW(record_.paths[PATH_BACKUP_FOLDER].path, nullptr);
        CreateDirectoryW(record_.paths[PATH_REPORTS_FOLDER].path, nullptr);
    }

    void Set(const void* record) override {
        const auto& given = *static_cast<const PathSettings*>(record);
        CSectionLock lock(*this);
        for (DWORD i = 0; i < PATH_COUNT; ++i) {
            if (!IsPolicyLocked(record_.paths[i].lock))
                CopyField(record_.paths[i].path, given.paths[i].path, SETTINGS_PATH_CHARS);
        }
    }
};

}  // namespace

std::unique_ptr<CSettingsSection> MakePathsSection() { return std::make_unique<CPathsSection>(); }
