#pragma once
// An assistive tool listening to the program, as far as Qt can tell. Qt hands out
// accessibility events only while the platform says a tool listens (on a desktop, the
// accessibility bus does); on the offscreen platform nothing ever says so, and
// QAccessible::setActive() does not change that. This object throws the platform's switch
// through its exported entry points, as the desktop bridge does, and gives every event to a
// handler until it goes.
#include <QAccessible>
#include <QGuiApplication>

#include <dlfcn.h>

#include <functional>
#include <utility>

class ListeningAccessibility {
public:
    using Handler = std::function<void(QAccessibleEvent*)>;

    explicit ListeningAccessibility(Handler handler)
    {
        handler_ = std::move(handler);
        platform_ = PlatformAccessibility();
        if (platform_ == nullptr)
            return;
        previous_ = QAccessible::installUpdateHandler(&ListeningAccessibility::Hear);
        Switch(true);
    }
    ~ListeningAccessibility()
    {
        if (platform_ == nullptr)
            return;
        Switch(false);
        QAccessible::installUpdateHandler(previous_);
        handler_ = nullptr;
    }
    ListeningAccessibility(const ListeningAccessibility&) = delete;
    ListeningAccessibility& operator=(const ListeningAccessibility&) = delete;

    // False when the platform offers no switch: then no event is heard.
    bool Listening() const { return platform_ != nullptr && QAccessible::isActive(); }

private:
    using AccessibilityOf = void* (*)(const void* integration);
    using SetActive = void (*)(void* accessibility, bool active);

    static void* PlatformAccessibility()
    {
        auto* integration = reinterpret_cast<void**>(dlsym(RTLD_DEFAULT, "_ZN22QGuiApplicationPrivate20platform_integrationE"));
        auto accessibilityOf = reinterpret_cast<AccessibilityOf>(dlsym(RTLD_DEFAULT, "_ZNK20QPlatformIntegration13accessibilityEv"));
        if (integration == nullptr || *integration == nullptr || accessibilityOf == nullptr || !SetActiveEntry())
            return nullptr;
        return accessibilityOf(*integration);
    }
    static SetActive SetActiveEntry()
    {
        return reinterpret_cast<SetActive>(dlsym(RTLD_DEFAULT, "_ZN22QPlatformAccessibility9setActiveEb"));
    }
    void Switch(bool on) const { SetActiveEntry()(platform_, on); }
    static void Hear(QAccessibleEvent* event)
    {
        if (handler_)
            handler_(event);
    }

    static inline Handler handler_;
    void* platform_ = nullptr;
    QAccessible::UpdateHandler previous_ = nullptr;
};
