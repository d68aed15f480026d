/*
 * Builds test packages in memory: build encodes Property rows as an installer database's string
 * pool, string data, _Columns and Property streams, lets package.damage alter that list, and hands
 * it to compoundFile, which lays the streams out as a compound file. Streams under 4096 bytes go
 * into the mini stream in 64-byte units, the rest into whole sectors. The output holds header,
 * FAT, directory, mini FAT, mini stream and big streams, in that order.
 */
#include "PackageTestData.h"
#include "InstallerDatabase.h"

namespace pkgtest
{
    // Chain markers of the compound-file tables; noEntry marks a directory link that leads
    // nowhere.
    constexpr juce::uint32 endOfChain = 0xfffffffe, freeSector = 0xffffffff, fatSector = 0xfffffffd, noEntry = 0xffffffff;

    juce::uint32 read32 (const std::string& bytes, size_t offset)
    {
        return juce::ByteOrder::littleEndianInt (bytes.data() + offset);
    }

    void write32 (std::string& bytes, size_t offset, juce::uint32 value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[offset + (size_t) i] = (char) (value >> (8 * i));
    }

    static void write16 (std::string& bytes, size_t offset, juce::uint32 value)
    {
        bytes[offset] = (char) value;
        bytes[offset + 1] = (char) (value >> 8);
    }

    // Pads with zeros to a whole number of units: 100 bytes in 64-byte units become 128, and an
    // empty string stays empty.
    static std::string padded (std::string s, size_t unit)
    {
        s.resize ((s.size() + unit - 1) / unit * unit, '\0');
        return s;
    }

    /** Chains n units from first in a table, one after another. */
    static void chain (std::vector<juce::uint32>& table, juce::uint32 first, size_t n)
    {
        // With n zero nothing is written, so a stream without units gets no chain.
        for (size_t i = 0; i < n; ++i)
            table[first + i] = i + 1 < n ? first + (juce::uint32) i + 1 : endOfChain;
    }

    std::string compoundFile (const std::vector<Stream>& streams, int sectorShift)
    {
        const size_t S = (size_t) 1 << sectorShift;
        std::string mini, big;
        std::vector<size_t> starts;       // in mini sectors, or in sectors from the first big stream's

        for (auto& s : streams)
        {
            auto& region = s.bytes.size() < 4096 ? mini : big;
            starts.push_back (region.size() / (s.bytes.size() < 4096 ? 64 : S));
            region += padded (s.bytes, s.bytes.size() < 4096 ? 64 : S);
        }

        // One 128-byte entry per stream plus the root: four streams in 512-byte sectors need 640
        // bytes, so two sectors.
        const size_t dirSectors = (128 * (streams.size() + 1) + S - 1) / S, miniUnits = mini.size() / 64;
        const size_t miniFatSectors = (4 * miniUnits + S - 1) / S, miniSectors = (mini.size() + S - 1) / S;
        const size_t others = dirSectors + miniFatSectors + miniSectors + big.size() / S;
        size_t fatCount = 1;

        // The FAT must map its own sectors as well: with 512-byte sectors one FAT sector holds 128
        // entries, so fatCount stays 1 while others is at most 127.
        while (fatCount * S / 4 < fatCount + others)
            ++fatCount;

        const auto dir = (juce::uint32) fatCount, miniFatAt = dir + (juce::uint32) dirSectors;
        const auto miniAt = miniFatAt + (juce::uint32) miniFatSectors, bigAt = miniAt + (juce::uint32) miniSectors;
        std::vector<juce::uint32> fat (fatCount * S / 4, freeSector), miniFat (miniFatSectors * S / 4, freeSector);

        for (size_t i = 0; i < fatCount; ++i)
            fat[i] = fatSector;

        chain (fat, dir, dirSectors);
        chain (fat, miniFatAt, miniFatSectors);
        chain (fat, miniAt, miniSectors);

        std::string directory (dirSectors * S, '\0');

        // Writes one 128-byte directory entry: the UTF-16 name, its byte length including the
        // terminator, the type, the colour, the left, right and child links, the first sector and
        // the size.
        auto entry = [&] (size_t i, const std::u16string& name, int type, juce::uint32 start, size_t size)
        {
            const auto at = 128 * i;

            for (size_t c = 0; c < name.size(); ++c)
                write16 (directory, at + 2 * c, name[c]);

            write16 (directory, at + 64, 2 * ((juce::uint32) name.size() + 1));
            directory[at + 66] = (char) type;
            directory[at + 67] = 1;
            write32 (directory, at + 68, noEntry);
            // The streams form a line of right siblings, entry 1 pointing to 2 and so on; the last
            // and the root point nowhere.
            write32 (directory, at + 72, i > 0 && i < streams.size() ? (juce::uint32) i + 1 : noEntry);
            write32 (directory, at + 76, noEntry);
            write32 (directory, at + 116, start);
            write32 (directory, at + 120, (juce::uint32) size);
        };

        entry (0, u"Root Entry", 5, mini.empty() ? endOfChain : miniAt, mini.size());
        write32 (directory, 76, streams.empty() ? noEntry : 1);

        for (size_t i = 0; i < streams.size(); ++i)
        {
            const auto size = streams[i].bytes.size();
            const bool small = size < 4096;
            const auto units = small ? (size + 63) / 64 : (size + S - 1) / S;
            const auto start = (juce::uint32) starts[i] + (small ? 0 : bigAt);
            // Small streams are chained in the mini FAT in 64-byte units, the others in the FAT
            // with bigAt added, because starts counts big sectors from the first big stream.
            chain (small ? miniFat : fat, start, units);
            entry (i + 1, streams[i].name, 2, units == 0 ? endOfChain : start, size);
        }

        std::string header (S, '\0');
        header.replace (0, 8, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1");
        write16 (header, 24, 0x3e);
        // A shift of 12 gives version 4, any other shift version 3; only version 4 records the
        // directory sector count at offset 40, which stays 0 otherwise.
        write16 (header, 26, sectorShift == 12 ? 4 : 3);
        write16 (header, 28, 0xfffe);
        write16 (header, 30, (juce::uint32) sectorShift);
        write16 (header, 32, 6);
        write32 (header, 40, sectorShift == 12 ? (juce::uint32) dirSectors : 0);
        write32 (header, 44, (juce::uint32) fatCount);
        write32 (header, 48, dir);
        write32 (header, 56, 4096);
        write32 (header, 60, miniFatSectors == 0 ? endOfChain : miniFatAt);
        write32 (header, 64, (juce::uint32) miniFatSectors);
        // There are no extra DIFAT sectors: the header's 109 slots list FAT sectors 0 to fatCount
        // - 1 and mark the rest free.
        write32 (header, 68, endOfChain);

        for (size_t i = 0; i < 109; ++i)
            write32 (header, 76 + 4 * i, i < fatCount ? (juce::uint32) i : freeSector);

        auto table = [] (const std::vector<juce::uint32>& entries)
        {
            std::string bytes (4 * entries.size(), '\0');

            for (size_t i = 0; i < entries.size(); ++i)
                write32 (bytes, 4 * i, entries[i]);

            return bytes;
        };

        return header + table (fat) + directory + table (miniFat) + padded (mini, S) + big;
    }

    std::string build (const Package& package)
    {
        std::vector<std::string> strings;
        // String references take three bytes when longReferences is set and two otherwise, written
        // low byte first.
        const size_t ref = package.longReferences ? 3 : 2;

        auto reference = [&] (std::string& out, const std::string& s)
        {
            // As real writers do, an empty string is no string: number 0.
            auto found = std::find (strings.begin(), strings.end(), s);
            // Numbers follow first appearance, and a repeated string reuses its number: here
            // "Property" becomes 1 and "Value" 2.
            auto id = s.empty() ? 0 : (juce::uint32) (found - strings.begin()) + 1;

            if (found == strings.end() && ! s.empty())
                strings.push_back (s);

            for (size_t i = 0; i < ref; ++i)
                out += (char) (id >> (8 * i));
        };

        auto integer = [] (std::string& out, juce::uint32 value)
        {
            out += (char) value;
            // The second byte has its top bit flipped: 1 is stored as 01 80, and 0x2d48 as 48 ad.
            out += (char) ((value >> 8) ^ 0x80);
        };

        std::string columns, property;
        // _Columns is written column by column: table names, then column numbers, then column
        // names, then types, with one row for each column of Property.
        reference (columns, "Property");
        reference (columns, "Property");
        integer (columns, 1);
        integer (columns, 2);
        reference (columns, "Property");
        reference (columns, "Value");
        integer (columns, 0x2d48);      // s72, the key
        integer (columns, 0x0f00);      // l0

        // Property is stored the same way: every key first, then every value.
        for (auto& row : package.rows)  reference (property, row.first);
        for (auto& row : package.rows)  reference (property, row.second);

        std::string pool (4, '\0'), data;
        // The pool's first four bytes hold the code page, with the top bit set for three-byte
        // references.
        write32 (pool, 0, package.codePage | (package.longReferences ? 0x80000000u : 0));

        for (auto& s : strings)
        {
            // Each pool entry holds a 16-bit length and a count of 1; from 65536 bytes up, the
            // 16-bit length is 0 and a 32-bit length follows.
            std::string entry (s.size() < 0x10000 ? 4 : 8, '\0');
            write16 (entry, 0, s.size() < 0x10000 ? (juce::uint32) s.size() : 0);
            write16 (entry, 2, 1);

            if (s.size() >= 0x10000)
                write32 (entry, 4, (juce::uint32) s.size());

            pool += entry;
            data += s;
        }

        std::vector<Stream> streams { { InstallerDatabase::streamName ("_StringPool"), pool },
                                      { InstallerDatabase::streamName ("_StringData"), data },
                                      { InstallerDatabase::streamName ("_Columns"), columns },
                                      { InstallerDatabase::streamName ("Property"), property } };
        // damage may change the streams before they are laid out, so that a test can build a
        // broken package.
        if (package.damage)
            package.damage (streams);

        return compoundFile (streams, package.sectorShift);
    }
}
