/*
 * Keeps process-wide registries keyed by id: dialog templates, strings, icons, and a single
 * version record. Each one is a function-local static, so it exists from its first use.
 * Registration stores a pointer to the caller's object, except for icon images, which are moved
 * in. Those objects must outlive every lookup. A later registration under the same id replaces the
 * earlier one, and the Find functions return nullptr for an unknown id.
 */
#include "platform/framework/Resources.h"

#include <QIcon>
#include <QPixmap>

#include <map>
#include <memory>

namespace nivora {
namespace {

std::map<UINT, const DialogTemplate*>& Templates()
{
    static std::map<UINT, const DialogTemplate*> templates;
    return templates;
}

std::map<UINT, const char*>& Strings()
{
    static std::map<UINT, const char*> strings;
    return strings;
}

// An icon resource: its images as registered, and the QIcon made from them
// the first time it is loaded (which needs the GUI application).
struct IconResource {
    std::vector<XpmImage> images;
    std::unique_ptr<QIcon> icon;
};

std::map<UINT, IconResource>& Icons()
{
    static std::map<UINT, IconResource> icons;
    return icons;
}

const VersionInfo*& Version()
{
    static const VersionInfo* version = nullptr;
    return version;
}

} // namespace

void RegisterDialogTemplate(const DialogTemplate& dialogTemplate)
{
    Templates()[dialogTemplate.id] = &dialogTemplate;
}

const DialogTemplate* FindDialogTemplate(UINT id)
{
    const auto found = Templates().find(id);
    return found == Templates().end() ? nullptr : found->second;
}

void RegisterString(UINT id, const char* text)
{
    Strings()[id] = text;
}

const char* FindStringResource(UINT id)
{
    const auto found = Strings().find(id);
    return found == Strings().end() ? nullptr : found->second;
}

void RegisterIcon(UINT id, std::vector<XpmImage> images)
{
    Icons()[id].images = std::move(images);
}

HICON LoadIconResource(UINT id)
{
    const auto found = Icons().find(id);
    if (found == Icons().end())
        return nullptr;
    IconResource& resource = found->second;
    // The QIcon is built on the first load only, since it needs the GUI application; later loads
    // return the same handle.
    if (!resource.icon) {
        resource.icon = std::make_unique<QIcon>();
        for (XpmImage image : resource.images)
            resource.icon->addPixmap(QPixmap(image));
    }
    // The handle is the address of a QIcon owned by the registry.
    return reinterpret_cast<HICON>(resource.icon.get());
}

void RegisterVersionInfo(const VersionInfo& info)
{
    // Only one version record is kept; registering again replaces it.
    Version() = &info;
}

const VersionInfo* FindVersionInfo()
{
    return Version();
}

} // namespace nivora
