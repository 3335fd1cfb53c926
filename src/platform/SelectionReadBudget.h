#pragma once

#include <QByteArray>
#include <QList>

// The most bytes one read of another program's clipboard or selection takes
// in, every type together. Well above the largest clipboard that is saved and
// put back whole (100 MB, whatever number of types it is offered under), and
// far below what would starve the desktop of memory. An owner that sends more
// is given up like one that does not finish in time.
inline constexpr qsizetype maximumSelectionReadBytes = 256 * 1024 * 1024;

// What one read of a selection may still take in. Each type's bytes count
// once: a type whose bytes equal those of a type read before shares them and
// costs nothing, since owners offer the same text under several names.
class SelectionReadBudget
{
public:
    explicit SelectionReadBudget(qsizetype total = maximumSelectionReadBytes) : m_left(total) { }

    // The most the next transfer may bring.
    qsizetype left() const { return m_left; }

    // `bytes` as kept: the bytes of an identical earlier transfer, or
    // `bytes` themselves, charged against what is left.
    QByteArray keep(const QByteArray &bytes)
    {
        for (const QByteArray &kept : std::as_const(m_kept)) {
            if (kept == bytes) {
                return kept;
            }
        }
        m_left -= bytes.size();
        m_kept.append(bytes);
        return bytes;
    }

private:
    qsizetype m_left;
    QList<QByteArray> m_kept;
};
