#pragma once
// One application's entries in the settings store, as the store held them at one moment:
// sections of keys, each entry holding text. Kept as the JSON object the store's file holds,
// so that whatever else the file holds stays as it was and a big file is never copied.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <utility>

class SettingsEntries
{
public:
    SettingsEntries() = default;
    explicit SettingsEntries(QJsonObject sections)
        : m_sections(std::move(sections))
    {
    }

    // The entry's text; defaultText when there is no such entry, or when what the file holds
    // there is not text.
    QString read(const QString& section, const QString& key, const QString& defaultText) const
    {
        const QJsonValue value = m_sections.value(section).toObject().value(key);
        return value.isString() ? value.toString() : defaultText;
    }

    // Creates the entry, and its section where there is none, or replaces what it holds. A
    // section that is not an object is replaced by one holding this entry.
    void write(const QString& section, const QString& key, const QString& text)
    {
        const QJsonValue old = m_sections.value(section).toObject().value(key);
        if (old.isString() && old.toString() == text)
            return;
        // Taken out first, so the section is changed in place rather than copied.
        QJsonObject entries = m_sections.take(section).toObject();
        entries.insert(key, text);
        m_sections.insert(section, std::move(entries));
        m_modified = true;
    }

    // Every section, as read and as written since.
    const QJsonObject& sections() const { return m_sections; }
    // Whether a write changed anything.
    bool isModified() const { return m_modified; }

private:
    QJsonObject m_sections;
    bool m_modified = false;
};
