// Buffer and INI speed: typed writes and reads of mixed values, and parsing an INI text.
#include "IO/IniFile.h"
#include "Buffer/IBuffer.h"
#include <benchmark/benchmark.h>
#include <string>

// Writes 1 MB of mixed values (bytes, shorts, ints, floats, doubles and short strings) into a growing buffer
// and reads it all back; the argument is the buffer's alignment.
static void BM_BufferWriteRead(benchmark::State& state) {
    const int align = (int)state.range(0);
    const int total = 1 << 20;
    int64_t bytes = 0;
    for (auto _ : state) {
        Buffer_Standard b(4096, eBuffer_Grow, align);
        int count = 0;
        while (b.m_Position < total) {
            switch (count % 6) {
            case 0: b.Write(eBuffer_U8, BufferArg::Integer(count & 255)); break;
            case 1: b.Write(eBuffer_S16, BufferArg::Integer(-count & 0x7FFF)); break;
            case 2: b.Write(eBuffer_U32, BufferArg::Integer(count * 2654435761u)); break;
            case 3: b.Write(eBuffer_F32, BufferArg::Number(count * 0.5)); break;
            case 4: b.Write(eBuffer_F64, BufferArg::Number(count / 3.0)); break;
            default: b.Write(eBuffer_String, BufferArg::String("tile")); break;
            }
            ++count;
        }
        int written = b.m_Position;
        b.Seek(eBuffer_SeekStart, 0);
        BufferOut o;
        double sum = 0;
        static const int kTypes[6] = {eBuffer_U8, eBuffer_S16, eBuffer_U32, eBuffer_F32, eBuffer_F64, eBuffer_String};
        for (int i = 0; i < count; ++i) {
            b.Read(kTypes[i % 6], o);
            sum += o.kind == BufferOut::String ? (double)o.s.size() : o.Number();
        }
        benchmark::DoNotOptimize(sum);
        bytes += 2LL * written;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BufferWriteRead)->Arg(1)->Arg(4)->Arg(8);

// Parses an INI text of 64 sections with 32 keys each (quoted and plain values, comments).
static void BM_IniParse(benchmark::State& state) {
    std::string text = "; generated\r\n";
    for (int s = 0; s < 64; ++s) {
        text += "[section" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < 32; ++k) {
            text += "key" + std::to_string(k) + (k % 2 ? "=\"quoted value " : " = plain value ") +
                    std::to_string(s * 100 + k) + (k % 2 ? "\"" : "  ; note") + "\r\n";
        }
    }
    for (auto _ : state) {
        IniFile ini;
        ini.OpenFromString(text.c_str());
        benchmark::DoNotOptimize(ini.ReadString("section63", "key31", nullptr));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_IniParse);
