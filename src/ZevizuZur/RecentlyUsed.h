#pragma once

#include <QList>

#include <utility>

/// The values last worked out for their keys, at most `capacity`, the most recently used first. Not synchronised:
/// each thread keeps its own (the values it holds are often Qt fonts and glyphs, which stay on their thread).
template <typename Key, typename Value, qsizetype capacity> class RecentlyUsed {
public:
    /// The value kept for `key`, or the one `make()` works out, kept from now on.
    template <typename Make> Value get(const Key& key, const Make& make)
    {
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries.at(i).first == key) {
                if (i > 0)
                    m_entries.move(i, 0);
                return m_entries.first().second;
            }
        }
        Value value = make();
        if (m_entries.size() >= capacity)
            m_entries.removeLast();
        m_entries.prepend({ key, value });
        return value;
    }

private:
    QList<std::pair<Key, Value>> m_entries;
};
