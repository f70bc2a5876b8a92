#pragma once

#include "ui/themes/wm_system_appearance.h"

#include <memory>

namespace lumra_test {

// A desktop appearance the test decides: dark or light and an accent colour.
// Installed for the object's lifetime; the real desktop probe comes back after.
class FakeAppearance
{
public:
    explicit FakeAppearance(bool dark = false, QColor accent = QColor(0x2F, 0x7B, 0xF6))
        : m_source(std::make_shared<Source>())
    {
        m_source->dark = dark;
        m_source->accent = accent;
        wm_SystemAppearance::shared()->set_source(m_source);
    }
    ~FakeAppearance() { wm_SystemAppearance::shared()->set_source(nullptr); }

    void set_dark(bool dark)
    {
        m_source->dark = dark;
        wm_SystemAppearance::shared()->set_source(m_source);
    }
    void set_accent(QColor accent) { m_source->accent = accent; }

private:
    struct Source : wm_AppearanceSource
    {
        bool dark = false;
        QColor accent;
        bool is_dark() override { return dark; }
        QColor accent_color() override { return accent; }
    };
    std::shared_ptr<Source> m_source;
};

} // namespace lumra_test
