/*
 * Opens a compound file by checking its 512-byte header, then reading the list of allocation-table
 * sectors and the directory, and reads single streams on request. Sector n lies at (n + 1) <<
 * sectorShift, past the header's sector, and every read goes through readAt, which refuses
 * anything past the file's end. followChain turns a first sector into a list of sectors, taking
 * each link from nextSector, which loads allocation-table sectors into fatCache as they are first
 * needed or uses the mini table; readChain then copies those sectors out. The mini stream and its
 * table are loaded once, on the first read of a stream below miniCutoff.
 */
#include "CompoundFile.h"
#include "BinaryReading.h"

namespace
{
    constexpr juce::uint32 endOfChain = 0xfffffffeu;
    constexpr size_t headerSize = 512, headerFatEntries = 109;
    constexpr juce::uint32 miniSectorSize = 64;

    using BinaryReading::damaged;
    using BinaryReading::read16;
    using BinaryReading::read32;

    // Rounds up: 1025 bytes in 512-byte sectors need 3, and 0 bytes need 0.
    juce::uint64 sectorsFor (juce::uint64 size, juce::uint32 sectorSize) noexcept
    {
        return (size + sectorSize - 1) / sectorSize;
    }
}

//==============================================================================
juce::Result CompoundFile::readAt (juce::uint64 offset, void* buffer, size_t size)
{
    // Written as a subtraction because offset + size could wrap around; once offset is known to be
    // at most fileSize, fileSize - offset cannot.
    if (offset > fileSize || size > fileSize - offset)
        return damaged ("a stream runs past the end of the file");

    if (! source->setPosition ((juce::int64) offset) || source->read (buffer, (int) size) != (int) size)
        return juce::Result::fail ("cannot be read at offset " + juce::String ((juce::int64) offset));

    return juce::Result::ok();
}

// Every member is reset first, so opening again on the same object drops the previous file's
// cached tables and mini stream.
juce::Result CompoundFile::open (juce::InputStream& in)
{
    *this = {};
    source = &in;
    const auto length = in.getTotalLength();
    juce::uint8 header[headerSize];
    static const juce::uint8 signature[] = { 0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1 };

    // fileSize is set only after this check, so readAt can bound the header's own read.
    if (length < (juce::int64) headerSize)
        return juce::Result::fail ("is not a Windows Installer package (too short for one)");

    fileSize = (juce::uint64) length;

    if (auto r = readAt (0, header, headerSize); r.failed())
        return r;

    if (std::memcmp (header, signature, sizeof (signature)) != 0)
        return juce::Result::fail ("is not a Windows Installer package (no compound file signature)");

    majorVersion = read16 (header + 26);
    sectorShift = read16 (header + 30);

    if (read16 (header + 28) != 0xfffe)
        return damaged ("its compound file header has no byte order mark");

    if (sectorShift != 9 && sectorShift != 12)
        return damaged ("its sectors would be 2^" + juce::String (sectorShift) + " bytes, neither 512 nor 4096");

    // The mini sector size of 64 and the cutoff of 4096 are fixed in this code, so a header
    // stating others is refused rather than misread.
    if (read16 (header + 32) != 6 || read32 (header + 56) != 4096)
        return damaged ("its mini stream is not laid out in 64-byte sectors below 4096 bytes");

    // Sector numbers are 32-bit, with the top few values reserved as markers.
    const juce::uint32 sectorSize = 1u << sectorShift;
    // Counts the sectors after the header's sector: a 1536-byte file in 512-byte sectors has (1024
    // + 511) / 512 = 2. A last partial sector is counted, and readAt refuses its part past the
    // end.
    sectorCount = juce::jmin ((juce::uint64) 0xfffffffau, fileSize > sectorSize ? sectorsFor (fileSize - sectorSize, sectorSize) : 0);
    firstMiniFatSector = read32 (header + 60);
    miniFatSectorCount = read32 (header + 64);

    if (auto r = readFatSectorList (header); r.failed())
        return r;

    Chain directoryChain;
    juce::MemoryBlock bytes;

    // The header gives no length for the directory, so a wantedSectors of 0 follows its chain to
    // the end marker.
    if (auto r = followChain (read32 (header + 48), false, sectorCount, 0, directoryChain); r.failed())
        return r;

    // Checked before reading, so a long chain cannot make readChain allocate beyond maxStreamSize.
    if ((juce::uint64) directoryChain.sectors.size() * sectorSize > maxStreamSize)
        return damaged ("its directory is larger than any package's");

    if (auto r = readChain (directoryChain, (juce::uint64) directoryChain.sectors.size() * sectorSize, bytes); r.failed())
        return r;

    directory.read (bytes, majorVersion);

    if (! directory.hasRoot())
        return damaged ("its directory has no root entry");

    return juce::Result::ok();
}

juce::Result CompoundFile::readFatSectorList (const juce::uint8* header)
{
    // Bounding this count by sectorCount bounds both the list and the loop over index sectors
    // below.
    const juce::uint32 count = read32 (header + 44);

    if (count > sectorCount)
        return damaged ("its allocation table is larger than the file");

    for (size_t i = 0; i < juce::jmin ((size_t) count, headerFatEntries); ++i)
        fatSectors.push_back (read32 (header + 76 + 4 * i));

    // The rest of the list is in a chain of its own sectors, each ending with the next's number.
    const size_t perSector = ((size_t) 1 << sectorShift) / 4 - 1;
    std::vector<bool> visited ((size_t) sectorCount);
    std::vector<juce::uint8> sector ((size_t) 1 << sectorShift);

    // Runs only while numbers are still missing, so a count of 109 or fewer never reads an index
    // sector.
    for (auto next = read32 (header + 68); fatSectors.size() < count;)
    {
        if (next >= sectorCount)
            return damaged ("its allocation table's index is cut short");

        if (visited[next])
            return damaged ("its allocation table's index goes round in circles");

        visited[next] = true;

        if (auto r = readAt (((juce::uint64) next + 1) << sectorShift, sector.data(), sector.size()); r.failed())
            return r;

        // With 512-byte sectors each index sector gives 127 numbers; its last slot, read after
        // them, names the next one.
        for (size_t i = 0; i < perSector && fatSectors.size() < count; ++i)
            fatSectors.push_back (read32 (sector.data() + 4 * i));

        next = read32 (sector.data() + 4 * perSector);
    }

    return juce::Result::ok();
}

juce::Result CompoundFile::nextSector (juce::uint32 sector, bool mini, juce::uint32& next)
{
    if (mini)
    {
        if (sector >= miniFat.size())
            return damaged ("a chain leads outside its mini allocation table");

        next = miniFat[sector];
        return juce::Result::ok();
    }

    // Each table sector holds sectorSize / 4 links: with 512-byte sectors, sector 300 is link 44
    // of table sector 2.
    const size_t perSector = ((size_t) 1 << sectorShift) / 4;
    const size_t index = sector / perSector;

    if (index >= fatSectors.size())
        return damaged ("a chain leads outside its allocation table");

    auto& table = fatCache[index];

    if (table.empty())
    {
        // A listed table sector is checked only when a chain first needs it, not when the list is
        // read.
        if (fatSectors[index] >= sectorCount)
            return damaged ("its allocation table lies outside the file");

        std::vector<juce::uint8> bytes ((size_t) 1 << sectorShift);

        if (auto r = readAt (((juce::uint64) fatSectors[index] + 1) << sectorShift, bytes.data(), bytes.size()); r.failed())
            return r;

        table.resize (perSector);

        for (size_t i = 0; i < perSector; ++i)
            table[i] = read32 (bytes.data() + 4 * i);
    }

    next = table[sector % perSector];
    return juce::Result::ok();
}

juce::Result CompoundFile::followChain (juce::uint32 first, bool mini, juce::uint64 maxSectors,
                                        juce::uint64 wantedSectors, Chain& chain)
{
    chain.sectors.clear();
    chain.mini = mini;

    // A stream whose size needs more sectors than the area it lives in cannot be complete.
    if (wantedSectors > maxSectors)
        return damaged ("a stream is larger than the file");

    // One flag per sector of the area, so a chain stops at its first repeat after no more than
    // maxSectors links.
    std::vector<bool> visited ((size_t) maxSectors);

    // With wantedSectors 0 the chain runs until its end marker; otherwise it takes exactly
    // wantedSectors links, and the link after the last one is looked up but never checked.
    for (auto sector = first; wantedSectors == 0 ? sector != endOfChain : chain.sectors.size() < wantedSectors;)
    {
        // For the file's own sectors endOfChain lies above sectorCount's cap, so meeting it before
        // wantedSectors links gives the first message; other markers and stray numbers give the
        // second.
        if (sector >= maxSectors)
            return damaged (sector == endOfChain ? "a stream's chain of sectors is shorter than the stream"
                                                 : "a chain of sectors points past the end of the file");
        if (visited[sector])
            return damaged ("a chain of sectors goes round in circles");

        visited[sector] = true;
        chain.sectors.push_back (sector);

        if (auto r = nextSector (sector, mini, sector); r.failed())
            return r;
    }

    return juce::Result::ok();
}

juce::Result CompoundFile::readChain (const Chain& chain, juce::uint64 size, juce::MemoryBlock& contents)
{
    // Each sector gives at most unit bytes and the last only what remains: a 5000-byte stream in
    // 512-byte sectors reads nine whole sectors and 392 bytes of a tenth.
    const juce::uint32 unit = chain.mini ? miniSectorSize : 1u << sectorShift;
    contents.setSize ((size_t) size);
    auto dest = static_cast<char*> (contents.getData());

    for (size_t i = 0; i < chain.sectors.size() && size > 0; ++i)
    {
        const auto n = (size_t) juce::jmin ((juce::uint64) unit, size);
        juce::uint64 offset = ((juce::uint64) chain.sectors[i] + 1) << sectorShift;

        if (chain.mini)
        {
            // A mini sector never straddles two sectors of the mini stream: 64 divides both sizes.
            const auto inMiniStream = (juce::uint64) chain.sectors[i] * miniSectorSize;
            // Mini sector k is k * 64 bytes into the mini stream: with 512-byte sectors, k = 10 is
            // at 640, byte 128 of its second sector. followChain bounded k by the mini stream's
            // length in 64-byte units, which keeps this index within miniStream's sectors.
            const auto holder = miniStream.sectors[(size_t) (inMiniStream >> sectorShift)];
            offset = (((juce::uint64) holder + 1) << sectorShift) + (inMiniStream & ((1u << sectorShift) - 1));
        }

        if (auto r = readAt (offset, dest, n); r.failed())
            return r;

        dest += n;
        size -= n;
    }

    return juce::Result::ok();
}

juce::Result CompoundFile::loadMiniStream()
{
    // A failure leaves the flag unset, so a later read of a small stream tries again.
    if (miniStreamLoaded)
        return juce::Result::ok();

    miniStreamSize = directory[0].size;

    if (miniStreamSize > fileSize)
        return damaged ("its mini stream is larger than the file");

    // The root entry's size and start describe the mini stream; exactly as many sectors as that
    // size needs are taken.
    if (auto r = followChain (directory[0].start, false, sectorCount, sectorsFor (miniStreamSize, 1u << sectorShift), miniStream); r.failed())
        return r;

    Chain tableChain;
    juce::MemoryBlock table;

    // A mini table count of 0 is passed as wantedSectors 0, which follows the chain to its end
    // marker instead.
    if (auto r = followChain (firstMiniFatSector, false, sectorCount, miniFatSectorCount, tableChain); r.failed())
        return r;

    if (auto r = readChain (tableChain, (juce::uint64) tableChain.sectors.size() << sectorShift, table); r.failed())
        return r;

    miniFat.resize (table.getSize() / 4);

    for (size_t i = 0; i < miniFat.size(); ++i)
        miniFat[i] = read32 (static_cast<const juce::uint8*> (table.getData()) + 4 * i);

    miniStreamLoaded = true;
    return juce::Result::ok();
}

//==============================================================================
int CompoundFile::findStream (const std::u16string& name) const
{
    return directory.findStream (name);
}

juce::Result CompoundFile::readStream (int index, juce::MemoryBlock& contents)
{
    jassert (index >= 0 && (size_t) index < directory.size());
    const auto& entry = directory[(size_t) index];

    if (entry.size > maxStreamSize)
        return damaged ("one of its streams is larger than any package's tables");

    Chain chain;
    // Below the cutoff a stream lives in the mini stream, in 64-byte sectors.
    const bool mini = entry.size < miniCutoff;

    if (mini)
        if (auto r = loadMiniStream(); r.failed())
            return r;

    // A 100-byte stream needs 2 mini sectors, bounded by the mini stream's length; a 5000-byte one
    // needs 10 of 512 bytes, bounded by the file.
    const auto space = mini ? sectorsFor (miniStreamSize, miniSectorSize) : sectorCount;
    const auto wanted = sectorsFor (entry.size, mini ? miniSectorSize : 1u << sectorShift);

    // An empty stream follows no chain and gets an empty block from readChain.
    if (wanted > 0)
        if (auto r = followChain (entry.start, mini, space, wanted, chain); r.failed())
            return r;

    return readChain (chain, entry.size, contents);
}
