// The program starts without the web engine's libraries: only the web
// module links them, and it is opened when a page is first needed.
#include "lumra_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>

namespace {

// The libraries an ELF file names in its dynamic section (DT_NEEDED); empty
// when it cannot be read.
QStringList needed_libraries(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray elf = f.readAll();
    const auto at = [&elf](quint64 offset, quint64 size) {
        return offset + size <= quint64(elf.size()) ? elf.constData() + offset : nullptr;
    };
    Elf64_Ehdr header;
    const char *h = at(0, sizeof header);
    if (!h || std::memcmp(h, ELFMAG, SELFMAG) != 0 || h[EI_CLASS] != ELFCLASS64)
        return {};
    std::memcpy(&header, h, sizeof header);
    QStringList names;
    for (int i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section, strings;
        const char *s = at(header.e_shoff + quint64(i) * header.e_shentsize, sizeof section);
        if (!s)
            return {};
        std::memcpy(&section, s, sizeof section);
        if (section.sh_type != SHT_DYNAMIC)
            continue;
        const char *t = at(header.e_shoff + quint64(section.sh_link) * header.e_shentsize, sizeof strings);
        if (!t)
            return {};
        std::memcpy(&strings, t, sizeof strings);
        for (quint64 off = 0; off + sizeof(Elf64_Dyn) <= section.sh_size; off += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            const char *d = at(section.sh_offset + off, sizeof entry);
            if (!d)
                return {};
            std::memcpy(&entry, d, sizeof entry);
            if (entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < strings.sh_size)
                names << QString::fromLatin1(elf.constData() + strings.sh_offset + entry.d_un.d_val);
        }
    }
    return names;
}

QStringList web_engine_libraries(const QStringList &libraries)
{
    QStringList web;
    for (const QString &l : libraries)
        if (l.contains(QLatin1String("WebEngine")) || l.contains(QLatin1String("WebChannel")) ||
            l.contains(QLatin1String("Qt6Quick")) || l.contains(QLatin1String("Qt6Qml")))
            web << l;
    return web;
}

} // namespace

// The program, and this test program that links all of Lumra's libraries
// as the program does, name none of the engine's libraries; the module
// names them (so the check reads what it should).
TEST(WebModule, OnlyTheModuleLinksTheWebEngine)
{
    const QDir build(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    const struct
    {
        QString file;
        bool links_engine;
    } cases[] = {
        {build.absoluteFilePath(QStringLiteral("lumra")), false},
        {QCoreApplication::applicationFilePath(), false},
        {build.absoluteFilePath(QStringLiteral("liblumra_web.so")), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QStringList needed = needed_libraries(c.file);
        ASSERT_TRUE(needed.contains(QStringLiteral("libQt6Core.so.6"))) << needed.join(' ').toStdString();
        EXPECT_EQ(c.links_engine, !web_engine_libraries(needed).isEmpty()) << needed.join(' ').toStdString();
    }
}
