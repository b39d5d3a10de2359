// What an LV2 host reads of the built bundle through lilv: the plug-in's class, name,
// features and extension data, its editor, the ports in their order with the parameter
// table's names, units, ranges and kinds, and the six presets named as the programs are.
#include "BundleSupport.h"
#include "plugin/Zorvelt.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace lv2test;

// The predicate under which a preset's display name is looked up once its data is loaded.
constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

// Collecting into a set drops order and duplicates, so callers compare which URIs are present and
// not how lilv happens to list them. The collection stays the caller's to free.
std::set<std::string> Strings(const LilvNodes* nodes)
{
    std::set<std::string> out;
    // Each node's text is copied into the set, so the result outlives the nodes.
    LILV_FOREACH(nodes, i, nodes) out.insert(lilv_node_as_string(lilv_nodes_get(nodes, i)));
    return out;
}

// The objects of (subject, predicate) in the world.
std::set<std::string> Objects(const std::string& subject, const std::string& predicate)
{
    BundleWorld& world = BundleWorld::Get();
    LilvNodes* nodes =
        lilv_world_find_nodes(world.World(), world.Uri(subject), world.Uri(predicate), nullptr);
    // The copy must come before the free, since the text belongs to the nodes.
    std::set<std::string> out = Strings(nodes);
    lilv_nodes_free(nodes);
    return out;
}

// Each test gets a new fixture object, but they all reach the bundle through the one world that
// BundleWorld::Get() hands out. SetUp looks the plug-in up before each body runs; Has and IsA turn
// a URI string into the node that lilv's port queries take.
class Lv2Bundle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = world.Plugin();
        // A fatal failure in SetUp makes GoogleTest skip the test body, which is why the tests use
        // plugin without checking it again.
        ASSERT_NE(plugin, nullptr) << "lilv did not find " << kPluginUri << " in " << ZORVELT_LV2_BUNDLE;
    }

    bool Has(const LilvPort* port, const char* property)
    {
        return lilv_port_has_property(plugin, port, world.Uri(property));
    }
    bool IsA(const LilvPort* port, const char* type) { return lilv_port_is_a(plugin, port, world.Uri(type)); }

    BundleWorld& world = BundleWorld::Get();
    const LilvPlugin* plugin = nullptr;
};

TEST_F(Lv2Bundle, DescribesAnInstrumentWithItsFeatures)
{
    // lilv returns the name as a new node that the caller frees. The class and library URIs read
    // below belong to the plug-in and must not be freed.
    LilvNode* name = lilv_plugin_get_name(plugin);
    EXPECT_STREQ(lilv_node_as_string(name), "Zorvelt");
    lilv_node_free(name);
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin))),
                 LV2_CORE__InstrumentPlugin);
    EXPECT_TRUE(lilv_plugin_verify(plugin));
    const std::string binary = lilv_node_as_uri(lilv_plugin_get_library_uri(plugin));
    // Only the tail of the file URI is compared, so the build directory may be anywhere.
    EXPECT_TRUE(binary.ends_with("/Zorvelt.lv2/Zorvelt.so")) << binary;

    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    // The sets must match exactly. One more required feature would fail here, as it would keep
    // hosts without that feature from instantiating the plug-in.
    EXPECT_EQ(Strings(required), std::set<std::string>{LV2_URID__map});
    lilv_nodes_free(required);
    LilvNodes* optional = lilv_plugin_get_optional_features(plugin);
    EXPECT_EQ(Strings(optional), (std::set<std::string>{LV2_STATE__mapPath, LV2_OPTIONS__options,
                                                        LV2_BUF_SIZE__boundedBlockLength}));
    lilv_nodes_free(optional);
    LilvNodes* extensions = lilv_plugin_get_extension_data(plugin);
    EXPECT_EQ(Strings(extensions), std::set<std::string>{LV2_STATE__interface});
    lilv_nodes_free(extensions);
}

TEST_F(Lv2Bundle, HasItsEditorInTheSameBinary)
{
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    // With exactly one UI, the first element of the collection is the editor.
    ASSERT_EQ(lilv_uis_size(uis), 1u);
    const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    EXPECT_STREQ(lilv_node_as_uri(lilv_ui_get_uri(ui)), kUiUri);
    EXPECT_TRUE(lilv_ui_is_a(ui, world.Uri(LV2_UI__X11UI)));
    EXPECT_STREQ(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)),
                 lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)));
    // The ui pointer belongs to this collection and is dead from here on; the remaining checks ask
    // the world by the editor's URI instead.
    lilv_uis_free(uis);
    EXPECT_EQ(Objects(kUiUri, LV2_CORE__requiredFeature),
              (std::set<std::string>{LV2_UI__idleInterface, LV2_UI__parent, LV2_INSTANCE_ACCESS_URI}));
    EXPECT_EQ(Objects(kUiUri, LV2_CORE__optionalFeature), std::set<std::string>{LV2_UI__resize});
    EXPECT_EQ(Objects(kUiUri, LV2_CORE__extensionData), std::set<std::string>{LV2_UI__idleInterface});
}

TEST_F(Lv2Bundle, PortsAreTheFixedOnesThenTheParametersInIndexOrder)
{
    // The parameter table as the instance defines it.
    Zorvelt instance;
    std::vector<int> params;
    // A parameter has a port if it has a host name. The region's two ends are let in by index, so
    // they count even with an empty name.
    for (int idx = 0; idx < instance.NHostParams(); ++idx)
        if (*instance.GetParam(idx)->GetNameForHost() || idx == kRegionStart || idx == kRegionEnd)
            params.push_back(idx);
    // This has to hold before the loops below: 5 fixed ports and 38 parameters make 43, so the
    // port indices run from 0 to 42.
    ASSERT_EQ(params.size(), 38u) << "36 named host parameters and the region's two";
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), 5 + params.size());

    const struct
    {
        const char* symbol;
        const char* type;
        bool input;
    } fixed[] = {
        {"out_l", LV2_CORE__AudioPort, false},      {"out_r", LV2_CORE__AudioPort, false},
        {"events_in", LV2_ATOM__AtomPort, true},    {"events_out", LV2_ATOM__AtomPort, false},
        {"freewheel", LV2_CORE__ControlPort, true},
    };
    for (uint32_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(fixed[i].symbol);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), fixed[i].symbol);
        EXPECT_TRUE(IsA(port, fixed[i].type));
        EXPECT_TRUE(IsA(port, fixed[i].input ? LV2_CORE__InputPort : LV2_CORE__OutputPort));
    }
    const LilvPort* eventsIn = lilv_plugin_get_port_by_index(plugin, 2);
    EXPECT_TRUE(lilv_port_supports_event(plugin, eventsIn, world.Uri(LV2_MIDI__MidiEvent)));
    EXPECT_TRUE(lilv_port_supports_event(plugin, eventsIn, world.Uri(LV2_TIME__Position)));
    // lilv hands out the same port object for the same port, so comparing pointers is enough to
    // show that the designation leads to port 2.
    EXPECT_EQ(lilv_plugin_get_port_by_designation(plugin, world.Uri(LV2_CORE__InputPort),
                                                  world.Uri(LV2_CORE__control)),
              eventsIn);
    EXPECT_TRUE(lilv_port_supports_event(plugin, lilv_plugin_get_port_by_index(plugin, 3),
                                         world.Uri(LV2_MIDI__MidiEvent)));
    EXPECT_EQ(lilv_plugin_get_port_by_designation(plugin, world.Uri(LV2_CORE__InputPort),
                                                  world.Uri(LV2_CORE__freeWheeling)),
              lilv_plugin_get_port_by_index(plugin, 4));

    for (size_t k = 0; k < params.size(); ++k)
    {
        const IParam& param = *instance.GetParam(params[k]);
        // Ports follow the position in params and not the parameter index, because parameters
        // without a port are skipped. The first one sits at port 5 and the last, k = 37, at port
        // 42.
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, static_cast<uint32_t>(5 + k));
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        SCOPED_TRACE(symbol);
        std::string expected = param.GetNameForHost();
        // An LV2 symbol may hold only letters, digits and underscores, so a host name such as
        // "A.B" has to appear as "A_B". The region's ends get fixed symbols instead.
        std::replace(expected.begin(), expected.end(), '.', '_');
        if (params[k] == kRegionStart) expected = "region_start";
        if (params[k] == kRegionEnd) expected = "region_end";
        EXPECT_EQ(symbol, expected);
        LilvNode* name = lilv_port_get_name(plugin, port);
        // An empty host name gives nothing to compare the port's name with; all the other checks
        // still apply to that port.
        if (*param.GetNameForHost())
        {
            EXPECT_STREQ(lilv_node_as_string(name), param.GetNameForHost());
        }
        lilv_node_free(name);
        EXPECT_TRUE(IsA(port, LV2_CORE__ControlPort) && IsA(port, LV2_CORE__InputPort));

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        // lilv fills in three new nodes, each freed below once its value is read.
        lilv_port_get_range(plugin, port, &def, &min, &max);
        ASSERT_TRUE(def && min && max);
        // The table's value is narrowed to float first, as a port carries floats; the two must
        // then be exactly equal.
        EXPECT_EQ(lilv_node_as_float(def), static_cast<float>(param.GetDefault()));
        EXPECT_EQ(lilv_node_as_float(min), static_cast<float>(param.GetMin()));
        EXPECT_EQ(lilv_node_as_float(max), static_cast<float>(param.GetMax()));
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);

        const bool isEnum = param.Type() == IParam::kTypeEnum;
        const bool isBool = param.Type() == IParam::kTypeBool;
        // Comparing with the flag tests both directions: the property must be there for this kind
        // of parameter and absent from the others.
        EXPECT_EQ(Has(port, LV2_CORE__enumeration), isEnum);
        EXPECT_EQ(Has(port, LV2_CORE__integer), isEnum);
        EXPECT_EQ(Has(port, LV2_CORE__toggled), isBool);
        // The trigger property is checked independently of the toggled one, so a contact whose
        // type is bool needs both.
        const bool contact =
            params[k] == kStop || params[k] == kPosBegin || params[k] == kPosEnd || params[k] == kPosRand;
        EXPECT_EQ(Has(port, LV2_PORT_PROPS__trigger), contact);

        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        std::vector<std::pair<float, std::string>> labels;
        LILV_FOREACH(scale_points, i, points)
        {
            const LilvScalePoint* point = lilv_scale_points_get(points, i);
            labels.emplace_back(lilv_node_as_float(lilv_scale_point_get_value(point)),
                                lilv_node_as_string(lilv_scale_point_get_label(point)));
        }
        lilv_scale_points_free(points);
        // Sorting by value makes the comparison independent of the order in which lilv lists the
        // points.
        std::sort(labels.begin(), labels.end());
        std::vector<std::pair<float, std::string>> expectedLabels;
        // The maximum is included, so an enum with a maximum of 2 needs three labels, for 0, 1 and
        // 2. For other kinds the expected list stays empty, and a stray scale point fails the
        // test.
        if (isEnum)
            for (int v = 0; v <= static_cast<int>(param.GetMax()); ++v)
                expectedLabels.emplace_back(static_cast<float>(v), param.GetDisplayText(v));
        EXPECT_EQ(labels, expectedLabels);
    }
}

// The expected values here are literals, whereas the test above takes them from an instance. A
// change made to the table and the bundle together passes there but fails here. The rows include
// the first parameter port, 5, and the last, 42.
TEST_F(Lv2Bundle, SpotChecksOfThePorts)
{
    const struct
    {
        const char* symbol;
        uint32_t index;
        float def, min, max;
    } rows[] = {
        {"Level", 5, 0.70794578f, 0.0f, 1.0f}, {"FFT_Size", 6, 1.0f, 0.0f, 2.0f},
        {"BlurNom", 12, 10.0f, 0.0f, 1000.0f}, {"region_start", 14, 0.0f, 0.0f, 1.0f},
        {"region_end", 15, 0.0f, 0.0f, 1.0f},  {"Dir", 16, 0.0f, 0.0f, 2.0f},
        {"Pitch", 19, 0.0f, -1.0f, 1.0f},      {"W_Stay", 23, 0.0f, 0.0f, 1.0f},
        {"H_Enab2", 26, 1.0f, 0.0f, 1.0f},     {"Stop", 32, 0.0f, 0.0f, 1.0f},
        {"FwdRev", 42, 0.0f, 0.0f, 1.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.symbol);
        LilvNode* symbol = lilv_new_string(world.World(), row.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
        // The node was only needed for the lookup; the port found belongs to the plug-in.
        lilv_node_free(symbol);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(lilv_port_get_index(plugin, port), row.index);
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port, &def, &min, &max);
        // The default may differ by a few units in the last place, while the limits must match
        // exactly.
        EXPECT_FLOAT_EQ(lilv_node_as_float(def), row.def);
        EXPECT_EQ(lilv_node_as_float(min), row.min);
        EXPECT_EQ(lilv_node_as_float(max), row.max);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
    }
}

TEST_F(Lv2Bundle, SixPresetsNamedAsThePrograms)
{
    auto vst = MakeVstPlugin(512);
    ASSERT_NE(vst, nullptr);
    LilvNodes* presets = lilv_plugin_get_related(plugin, world.Uri(LV2_PRESETS__Preset));
    // Six in total, together with the six distinct URIs found in the loop, leaves no room for
    // another preset.
    ASSERT_EQ(lilv_nodes_size(presets), 6u);
    std::set<std::string> names;
    for (int i = 0; i < 6; ++i)
    {
        const std::string uri = std::string(kPluginUri) + "#preset" + std::to_string(i);
        SCOPED_TRACE(uri);
        EXPECT_TRUE(lilv_nodes_contains(presets, world.Uri(uri)));
        // Reads the data files the preset refers to. Finding the preset does not by itself bring
        // in its label, so this has to precede the lookup below.
        lilv_world_load_resource(world.World(), world.Uri(uri));
        LilvNode* label = lilv_world_get(world.World(), world.Uri(uri), world.Uri(kRdfsLabel), nullptr);
        ASSERT_NE(label, nullptr);
        // Preset i must carry the name of program i, so two swapped names fail even though the set
        // of names would be the same.
        EXPECT_EQ(lilv_node_as_string(label), vst->ProgramName(i));
        names.insert(lilv_node_as_string(label));
        lilv_node_free(label);
    }
    lilv_nodes_free(presets);
    // A set keeps one copy of equal names, so a size of 6 shows that no two presets share a name.
    EXPECT_EQ(names.size(), 6u);
    EXPECT_TRUE(names.count("user preset 6") && names.count("user preset 1"));
}

} // namespace
