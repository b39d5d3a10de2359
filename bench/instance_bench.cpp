// Making and destroying a Zorvelt instance as a host does when it loads a project: the
// constructor builds the parameters, the FFT tables, the presets and the editor with its
// controls and images; the destructor takes it all down.
//
//   ConstructDestroy: one instance after another on one thread.
//   ConstructDestroy/threads:4: four host threads each making and destroying instances at
//   once (real time per instance of a thread).
//   ConstructFourLiving: four instances alive together, then destroyed (a project with
//   several tracks); the time covers all four.
#include "plugin/Zorvelt.h"
#include "editor/ZorveltEditor.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace
{

void ConstructDestroy(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto plug = std::make_unique<Zorvelt>(&ZorveltEditor::Create);
        benchmark::DoNotOptimize(plug.get());
        plug.reset();
    }
}

void ConstructFourLiving(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::array<std::unique_ptr<Zorvelt>, 4> plugs;
        for (auto& plug : plugs)
        {
            plug = std::make_unique<Zorvelt>(&ZorveltEditor::Create);
            benchmark::DoNotOptimize(plug.get());
        }
    }
}

} // namespace

BENCHMARK(ConstructDestroy)->Unit(benchmark::kMillisecond);
BENCHMARK(ConstructDestroy)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ConstructFourLiving)->Unit(benchmark::kMillisecond);
