// The bundle format and the asset types: real bundles written with `BundleWriter`, opened from
// files at offsets and from memory, malformed input, asynchronous loads driven by `Step`.

#include <gtest/gtest.h>

#include <stb_image_write.h>
#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "foundation/sample_media.h"
#include "foundation/temp_folder.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/bundle_writer.h"
#include "platform/engine/assets/component_registry.h"
#include "platform/engine/assets/navigation_data.h"
#include "platform/engine/assets/renderers.h"
#include "platform/engine/engine.h"

using namespace Engine;
using Corvane::Testing::AppendBytes;
using Corvane::Testing::TempFolder;
using Corvane::Testing::Wav16;

namespace {

// Gives a path in other letter case for the lookups. The cast to unsigned char matters because
// std::toupper has undefined behaviour for negative values, which a plain char can hold.
std::string ToUpper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Copies exactly the characters of the string, with no terminating zero, so a text payload has the
// same length as its string.
std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// A w×h PNG whose pixel (x, y) is (x, y, 7, 255).
std::vector<std::uint8_t> Png(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Rows are stored from the top with 4 bytes a pixel: in a 3×2 image, pixel (2, 1)
            // starts at byte (1 * 3 + 2) * 4 = 20.
            std::uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 7;
            p[3] = 255;
        }
    }
    std::vector<std::uint8_t> out;
    // The encoder hands over its output through the callback, with &out as the context that
    // receives the bytes. The last argument is the row stride in bytes.
    stbi_write_png_to_func(&AppendBytes, &out, w, h, 4, px.data(), w * 4);
    return out;
}

// A plain grey picture, every channel 200. JPEG is lossy, so a test can rely on its size but not
// on exact pixel values.
std::vector<std::uint8_t> Jpeg(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3, 200);
    std::vector<std::uint8_t> out;
    stbi_write_jpg_to_func(&AppendBytes, &out, w, h, 3, px.data(), 90);
    return out;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is complete when the function returns and can be opened at once.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A component with one field for each kind of value a template sets here: a number, a component of
// another object, a sprite, a texture and a list of strings.
class Mover : public Behaviour {
public:
    float speed = 0;
    Ref<Transform> target;
    Ref<Sprite> icon;
    Ref<Texture2D> picture;
    std::vector<std::string> tags;
    // Starts at -1, which is neither the default speed 0 nor the template's 2.5, so a test can
    // tell an Awake that never ran from one that ran before the fields were set.
    float speedAtAwake = -1;
    void Awake() override { speedAtAwake = speed; }
};

// Registers Mover from a constructor so that a namespace-scope object can do it. The names given
// here are the ones the template's JSON uses for the type and its fields.
struct Registered {
    Registered() {
        ComponentRegistry::Register<Mover>("Mover")
            .Field("speed", &Mover::speed)
            .Field("target", &Mover::target)
            .Field("icon", &Mover::icon)
            .Field("picture", &Mover::picture)
            .Field("tags", &Mover::tags);
    }
};
// Its initialisation puts Mover in the registry before a test of this file can instantiate a
// template that names it.
const Registered registered;

// A bundle with one asset of every type.
std::vector<std::uint8_t> SampleBundle() {
    BundleWriter w("app/sample");
    w.Add("Assets/App/Configs/Hello.txt", AssetType::Text, Bytes("hello"));
    w.Add("Assets/App/Arts/pic.png", AssetType::Texture, Png(3, 2));
    w.Add("Assets/App/Arts/photo.jpg", AssetType::Texture, Jpeg(8, 8));
    // The sprite covers columns 1 to 2 and rows 0 to 1 of a 4×4 image, so its rect differs from
    // the whole texture and a test can tell the two apart.
    w.Add("Assets/App/Arts/icon.png", AssetType::Sprite,
          AssetPayload::Sprite(Rect{1, 0, 2, 2}, Vector2{1, 1}, Png(4, 4)));
    // Two 2×2 sprites lie side by side and fill the 4×2 image exactly. "shield" starts at x = 2,
    // the first column after "sword".
    w.Add("Assets/App/Atlas/icons$0.spriteatlas", AssetType::SpriteAtlas,
          AssetPayload::SpriteAtlas("icons$0",
                                    {{"sword", Rect{0, 0, 2, 2}, Vector2{1, 1}},
                                     {"shield", Rect{2, 0, 2, 2}, Vector2{1, 1}}},
                                    Png(4, 2)));
    // Four interleaved values on 2 channels make 2 samples per channel. They include both ends of
    // the 16-bit range and 16384, which is exactly half of full scale.
    w.Add("Assets/App/Audios/beep.wav", AssetType::AudioClip,
          Wav16({0, 16384, -32768, 32767}, 2, 8000));
    w.Add(
        "Assets/App/Materials/m.mat", AssetType::Material,
        Bytes(
            R"({"shader":"Unlit","mainTexture":{"asset":"Assets/App/Arts/icon.png"},"color":[1,0,0,1]})"));
    w.Add("Assets/App/Meshes/q.mesh", AssetType::Mesh,
          Bytes(R"({"vertices":[0,0,0,1,0,0,0,1,0],"uv":[0,0,1,0,0,1],"triangles":[0,1,2]})"));
    // References are resolved in three ways here: "target" by a path of child names below the
    // root, "icon" by a sprite's name inside an atlas, and "picture" by an asset path in other
    // letter case. Body is inactive, so the reference to Arm also has to be found below an
    // inactive object.
    w.Add("Assets/App/Prefabs/Hero.prefab", AssetType::Template, Bytes(R"({
        "name": "Hero", "transform": {"position": [1, 2, 3]},
        "components": [{"type": "Mover", "fields": {
            "speed": 2.5, "target": {"ref": "Body/Arm", "component": "Transform"},
            "icon": {"asset": "Assets/App/Atlas/icons$0.spriteatlas", "sprite": "shield"},
            "picture": {"asset": "assets/app/arts/ICON.png"}, "tags": ["a", "b"]}}],
        "children": [{"name": "Body", "active": false, "children": [{"name": "Arm"}]}]})"));
    w.Add("Assets/App/Scenes/Main.scene", AssetType::Scene,
          Bytes(R"({"objects":[{"name":"Root","components":[{"type":"SpriteRenderer",
                 "fields":{"sprite":{"asset":"Assets/App/Arts/icon.png"},"sortingOrder":3}}]}]})"));
    return w.ToBytes();
}

TEST(AssetBundle, OpensAtAnOffsetAndLoadsEveryAssetType) {
    TempFolder dir;
    Player player;
    auto bytes = SampleBundle();
    // Something before the bundle, and after it.
    std::vector<std::uint8_t> file(37 + bytes.size() + 50, 0xCD);
    // The 37 bytes in front differ from the 50 bytes behind, and neither is bundle data. A
    // position counted from the start of the file instead of from the bundle would land on the
    // wrong bytes, and the opener has to accept bytes left over after the end.
    std::fill_n(file.begin(), 37, 0xAB);
    std::copy(bytes.begin(), bytes.end(), file.begin() + 37);
    WriteFile(dir / "data.bin", file);

    auto bundle = AssetBundle::LoadFromFile(dir / "data.bin", 37);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->name(), "app/sample");
    EXPECT_GT(bundle->GetInstanceID(), 0);
    EXPECT_EQ(bundle->GetAllAssetNames().size(), 10u);

    auto text = bundle->LoadAsset<TextAsset>("assets/app/configs/hello.TXT");  // any case
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "hello");
    // A second load under another spelling must give the same object, not a second copy, hence the
    // comparison of pointers.
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("Assets/App/Configs/Hello.txt").get(), text.get());
    EXPECT_FALSE(bundle->LoadAsset<Texture2D>("Assets/App/Configs/Hello.txt"));  // other type
    EXPECT_FALSE(bundle->LoadAsset<TextAsset>("Assets/App/Configs/Missing.txt"));

    auto pic = bundle->LoadAsset<Texture2D>("Assets/App/Arts/pic.png");
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->width(), 3);
    EXPECT_EQ(pic->height(), 2);
    // Pixel (2, 1) was written as (2, 1, 7, 255), so y counts from the top row of the image, as in
    // the PNG.
    EXPECT_EQ(pic->GetPixel(2, 1), (Color32{2, 1, 7, 255}));
    auto photo = bundle->LoadAsset<Texture2D>("Assets/App/Arts/photo.jpg");
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->width(), 8);

    auto icon = bundle->LoadAsset<Sprite>("Assets/App/Arts/icon.png");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->rect(), (Rect{1, 0, 2, 2}));
    EXPECT_EQ(icon->texture()->width(), 4);
    // The path holds a sprite, yet asking for a texture succeeds and gives the very texture the
    // sprite uses. The material and the template below depend on this when they name icon.png for
    // a texture.
    EXPECT_EQ(bundle->LoadAsset<Texture2D>("Assets/App/Arts/icon.png").get(),
              icon->texture().get());

    auto atlas = bundle->LoadAsset<SpriteAtlas>("Assets/App/Atlas/icons$0.spriteatlas");
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->tag(), "icons$0");
    ASSERT_TRUE(atlas->GetSprite("shield"));
    EXPECT_EQ(atlas->GetSprite("shield")->rect().x, 2);
    EXPECT_FALSE(atlas->GetSprite("bow"));

    auto clip = bundle->LoadAsset<AudioClip>("Assets/App/Audios/beep.wav");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->channels(), 2);
    EXPECT_EQ(clip->frequency(), 8000);
    // Counts samples per channel: 4 stored values / 2 channels = 2.
    EXPECT_EQ(clip->samples(), 2);
    // The data stays interleaved and is scaled by 32768: 16384 becomes 0.5 and -32768 becomes -1.
    EXPECT_FLOAT_EQ(clip->data()[1], 0.5f);
    EXPECT_FLOAT_EQ(clip->data()[2], -1.0f);

    auto mat = bundle->LoadAsset<Material>("Assets/App/Materials/m.mat");
    ASSERT_TRUE(mat);
    EXPECT_EQ(mat->shader, "Unlit");
    // The material's reference must lead to the texture already loaded through the sprite, so
    // assets that point at each other share one object.
    EXPECT_EQ(mat->mainTexture.get(), icon->texture().get());
    auto mesh = bundle->LoadAsset<Mesh>("Assets/App/Meshes/q.mesh");
    ASSERT_TRUE(mesh);
    // Nine numbers in the JSON, three to a vertex.
    EXPECT_EQ(mesh->vertices.size(), 3u);
    EXPECT_EQ(mesh->triangles, (std::vector<int>{0, 1, 2}));

    auto hero = bundle->LoadAsset<ObjectTemplate>("Assets/App/Prefabs/Hero.prefab");
    ASSERT_TRUE(hero);
    auto go = hero->Instantiate();
    ASSERT_TRUE(go);
    EXPECT_EQ(go->name(), "Hero");
    EXPECT_EQ(go->transform()->localPosition(), (Vector3{1, 2, 3}));
    auto mover = go->GetComponent<Mover>();
    ASSERT_TRUE(mover);
    EXPECT_FLOAT_EQ(mover->speedAtAwake, 2.5f);  // fields are set before Awake
    ASSERT_TRUE(mover->target);
    // The reference went to the Transform of the new Arm, two levels down in the instance.
    EXPECT_EQ(mover->target->gameObject()->name(), "Arm");
    ASSERT_TRUE(mover->icon);
    EXPECT_EQ(mover->icon->name(), "shield");
    EXPECT_EQ(mover->picture.get(), icon->texture().get());
    EXPECT_EQ(mover->tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(go->transform()->Find("Body")->gameObject()->activeSelf());

    // A scene is listed and loaded by its bare name, without folder or extension.
    EXPECT_EQ(bundle->GetAllScenePaths(), std::vector<std::string>{"Main"});
    SceneManager::LoadScene("Main");
    auto root = GameObject::Find("/Root");
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->GetComponent<SpriteRenderer>());
    EXPECT_EQ(root->GetComponent<SpriteRenderer>()->sortingOrder, 3);
    EXPECT_EQ(root->GetComponent<SpriteRenderer>()->sprite.get(), icon.get());

    // Unload(false) ends the bundle but keeps what was loaded from it. The reference to the bundle
    // then tests false, and its scene can no longer be loaded.
    bundle->Unload(false);
    EXPECT_FALSE(bundle);
    EXPECT_TRUE(text);  // objects stay usable without their bundle
    EXPECT_EQ(text->text(), "hello");
    EXPECT_FALSE(SceneManager::CanLoad("Main"));
}

TEST(AssetBundle, OggVorbisClipsDecodeToTheirSamples) {
    // Half a second of a 440 Hz stereo tone at amplitude 0.5, made into Ogg Vorbis by the
    // reference encoder.
    TempFolder dir;
    const int rate = 22050, frames = rate / 2;
    std::vector<std::int16_t> pcm;
    for (int i = 0; i < frames; ++i) {
        // 16384 is half of the 16-bit full scale, which gives the amplitude 0.5 that the RMS check
        // below counts on.
        auto v = static_cast<std::int16_t>(16384 * std::sin(2 * 3.14159265 * 440 * i / rate));
        pcm.insert(pcm.end(), {v, v});
    }
    auto wav = Wav16(pcm, 2, rate);
    std::ofstream(dir / "tone.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    // The single quotes keep a folder name with spaces as one argument for the shell.
    const std::string command =
        "oggenc -Q -o '" + (dir / "tone.ogg") + "' '" + (dir / "tone.wav") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "oggenc (package vorbis-tools) is needed";
    std::ifstream in(dir / "tone.ogg", std::ios::binary);
    // The empty braces become a default iterator, which marks the end of the stream, so the whole
    // file is read.
    std::vector<std::uint8_t> ogg((std::istreambuf_iterator<char>(in)), {});

    BundleWriter w("app/tone");
    w.Add("Assets/App/Audios/tone.ogg", AssetType::AudioClip, ogg);
    Player player;
    auto bundle = AssetBundle::LoadFromMemory(w.ToBytes());
    ASSERT_TRUE(bundle);
    auto clip = bundle->LoadAsset<AudioClip>("Assets/App/Audios/tone.ogg");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->channels(), 2);
    EXPECT_EQ(clip->frequency(), rate);
    // The length must come back exactly, 11025 samples per channel, although the codec works in
    // blocks.
    EXPECT_EQ(clip->samples(), frames);
    double sum = 0;
    for (float x : clip->data())
        sum += static_cast<double>(x) * x;
    const double rms = std::sqrt(sum / static_cast<double>(clip->data().size()));
    // The samples themselves are not compared because Vorbis is lossy. The expected value is about
    // 0.354, and the tolerance leaves room for coding error. Both channels carry the same tone, so
    // averaging over all the interleaved values gives the RMS of one.
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.03);  // a sine's RMS is its amplitude over root 2
}

TEST(AssetBundle, UnloadWithObjectsDestroysThem) {
    Player player;
    auto bundle = AssetBundle::LoadFromMemory(SampleBundle());
    ASSERT_TRUE(bundle);
    auto text = bundle->LoadAsset<TextAsset>("Assets/App/Configs/Hello.txt");
    auto icon = bundle->LoadAsset<Sprite>("Assets/App/Arts/icon.png");
    // The texture was never asked for by path. It is held here to show that Unload(true) also
    // destroys objects loaded on behalf of others.
    auto texture = icon->texture();
    // Holds only if no bundle from an earlier test is still loaded.
    EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 1u);
    bundle->Unload(true);
    EXPECT_FALSE(text);
    EXPECT_FALSE(icon);
    EXPECT_FALSE(texture);
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
    // A load through an unloaded bundle gives none.
    EXPECT_FALSE(bundle->LoadAsset<TextAsset>("Assets/App/Configs/Hello.txt"));
}

TEST(AssetBundle, AsynchronousLoadsCompleteOnTheMainThreadInAFrame) {
    TempFolder dir;
    WriteFile(dir / "b.bin", SampleBundle());
    Player player;
    auto open = AssetBundle::LoadFromFileAsync(dir / "b.bin");
    // Completion is delivered by Step and not by the end of the read, so the request cannot be
    // done before the next frame, however fast the file is read.
    EXPECT_FALSE(open->isDone());
    player.Step(0.016f);
    ASSERT_TRUE(open->isDone());
    auto bundle = open->assetBundle();
    ASSERT_TRUE(bundle);

    auto request = bundle->LoadAssetAsync<Texture2D>("Assets/App/Arts/pic.png");
    // A request of the wrong type still completes, with a null asset. Code that waits for isDone
    // would otherwise wait forever.
    auto wrongType = bundle->LoadAssetAsync<AudioClip>("Assets/App/Arts/pic.png");
    EXPECT_FALSE(request->isDone());
    EXPECT_FALSE(wrongType->isDone());
    player.Step(0.016f);
    ASSERT_TRUE(request->isDone());
    ASSERT_TRUE(RefCast<Texture2D>(request->asset()));
    EXPECT_EQ(RefCast<Texture2D>(request->asset())->width(), 3);
    EXPECT_TRUE(wrongType->isDone());
    EXPECT_TRUE(wrongType->asset().IsNull());
    // The synchronous load hands out the object the asynchronous one made.
    EXPECT_EQ(bundle->LoadAsset<Texture2D>("Assets/App/Arts/pic.png").get(),
              request->asset().get());

    auto late = bundle->LoadAssetAsync<TextAsset>("Assets/App/Configs/Hello.txt");
    // The request must still finish in the next frame, with no asset, although its bundle has
    // gone.
    bundle->Unload(false);  // unloaded while the read runs
    player.Step(0.016f);
    EXPECT_TRUE(late->isDone());
    EXPECT_TRUE(late->asset().IsNull());

    auto missing = AssetBundle::LoadFromFileAsync(dir / "none.bin");
    // Capturing may start after the request because the error for a missing file is logged during
    // the Step below.
    LogCapture log;
    player.Step(0.016f);
    EXPECT_TRUE(missing->isDone());
    EXPECT_FALSE(missing->assetBundle());
    EXPECT_TRUE(log.Contains("none.bin"));
}

// The name and the paths of an open bundle are its own: later opens (which reuse the reader's
// buffers) and the end of its source leave them whole, also for a table longer than one read.
TEST(AssetBundle, NamesAndPathsOutliveLaterOpensAndTheSource) {
    TempFolder dir;
    auto write = [&](const std::string& file, const std::string& name, int assets) {
        BundleWriter w(name);
        std::vector<std::string> paths;
        for (int i = 0; i < assets; ++i) {
            // The 60 filler letters bring each path of the long bundle to 85 to 87 bytes, so 200
            // of them make the large table. The payload is the asset's number, which shows later
            // whether the right entry was read.
            paths.push_back("Assets/App/" + name + "/" + std::string(60, 'p') + std::to_string(i) +
                            ".txt");
            w.Add(paths.back(), AssetType::Text, Bytes(std::to_string(i)));
        }
        WriteFile(dir / file, w.ToBytes());
        return paths;
    };
    const auto longPaths = write("long.bin", "app/long", 200);  // a table of about 20 KiB
    const auto shortPaths = write("short.bin", "app/short", 3);
    Player player;
    auto first = AssetBundle::LoadFromFile(dir / "long.bin");
    auto second = AssetBundle::LoadFromFile(dir / "short.bin");
    ASSERT_TRUE(first && second);
    std::filesystem::remove(dir / "long.bin");
    EXPECT_EQ(first->name(), "app/long");
    EXPECT_EQ(first->GetAllAssetNames(), longPaths);
    EXPECT_EQ(second->GetAllAssetNames(), shortPaths);
    // The last entry lies at the far end of the long table. It is looked up in upper case and its
    // payload is loaded after the file was removed from the folder.
    auto last = first->LoadAsset<TextAsset>(ToUpper(longPaths.back()));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text(), "199");
    first->Unload(false);
    // The name list stays readable through the reference even after the unload.
    EXPECT_EQ(first->GetAllAssetNames(), longPaths);
    EXPECT_EQ(last->text(), "199");
}

// Every malformed bundle gives none and one logged error; nothing reads out of bounds (the
// sanitizer build checks that).
TEST(AssetBundle, MalformedBundlesGiveNoneAndAnError) {
    auto good = SampleBundle();
    // Takes the bundle by value, so each case damages its own copy and leaves the good one intact.
    // The value is written low byte first: 0x12345678 is stored as 78 56 34 12.
    auto set32 = [](std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        return b;
    };
    auto truncated = good;
    truncated.resize(good.size() - 1);
    auto entryOffset = good;  // first entry's offset sits after the name and its path
    std::size_t nameLen = std::strlen("app/sample");
    std::size_t pathLen = std::strlen("Assets/App/Configs/Hello.txt");
    // A 32-byte header, the name, 2 bytes, the path and 2 more bytes come before the offset: 32 +
    // 10 + 2 + 28 + 2 = 74. The first of the two bytes after the path, at 72, is the type that
    // badType changes. Adding an asset before Hello.txt in SampleBundle would break these
    // positions.
    std::size_t off = 32 + nameLen + 2 + pathLen + 2;
    entryOffset = set32(entryOffset, off, 0xFFFFFFF0u);
    auto badType = good;
    badType[32 + nameLen + 2 + pathLen] = 77;
    // Two paths that differ only in letter case ("b.txt" turned into "A.txt" after writing).
    BundleWriter pair("app/pair");
    pair.Add("Assets/P/a.txt", AssetType::Text, {'1'});
    pair.Add("Assets/P/b.txt", AssetType::Text, {'2'});
    auto sameInCase = pair.ToBytes();
    const std::string second = "Assets/P/b.txt";
    auto at = std::search(sameInCase.begin(), sameInCase.end(), second.begin(), second.end());
    // "Assets/P/" is 9 characters long, so index 9 is the 'b'. The bytes are patched after writing
    // because BundleWriter itself refuses such a pair.
    at[9] = 'A';
    // Each case breaks one thing. The header positions used are 0 for the magic, 4 for the
    // version, 8 for the total length, 16 for the name length, 20 for the number of assets and 24
    // for the table length.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"short header", {'C', 'V', 'B', 'N', 1, 0}},
        {"wrong magic", set32(good, 0, 0x12345678)},
        {"other version", set32(good, 4, 9)},
        {"truncated", truncated},
        {"total length past the end",
         set32(good, 8, static_cast<std::uint32_t>(good.size() + 100))},
        {"name length past the end", set32(good, 16, 0xFFFFFF)},
        {"too many assets", set32(good, 20, 100000)},
        {"table length past the end", set32(good, 24, static_cast<std::uint32_t>(good.size()))},
        {"payload outside", entryOffset},
        {"unknown type", badType},
        {"paths equal in letter case", sameInCase},
    };
    Player player;
    for (const auto& c : cases) {
        // A new capture for each case, so that the count below covers this case alone.
        LogCapture log;
        EXPECT_FALSE(AssetBundle::LoadFromMemory(c.bytes)) << c.what;
        EXPECT_EQ(log.Count(LogLevel::Error), 1) << c.what;
    }
}

// The bundle around these payloads is well formed and must open. Each payload fails only when it
// is loaded, so one bad asset does not take the others with it.
TEST(AssetBundle, MalformedPayloadsGiveNoneAndAnError) {
    BundleWriter w("app/bad");
    w.Add("a.png", AssetType::Texture, Bytes("not an image"));
    auto png = Png(2, 2);
    png.resize(png.size() / 2);
    w.Add("half.png", AssetType::Texture, png);
    // A 9×9 rect on a 2×2 image: the picture decodes, but the sprite would reach outside it.
    w.Add("s.png", AssetType::Sprite, AssetPayload::Sprite(Rect{0, 0, 9, 9}, {0, 0}, Png(2, 2)));
    // Two bytes are too few for the rect and pivot that come with a sprite's image.
    w.Add("short.png", AssetType::Sprite, {1, 2});
    // A 16-bit PNM header over a few bytes: the decoder's PNM reader would read far past them.
    const char pnm[] =
        "P5550 110 11000\x19\0\0\0\0\0\0\0"
        "000000\x19\0\0\0\0\0\0\0"
        "000010c";
    // Built from a pair of pointers because the data contains zero bytes, which would cut a string
    // short. The - 1 drops the literal's own terminating zero.
    w.Add("p.png", AssetType::Texture, std::vector<std::uint8_t>(pnm, pnm + sizeof pnm - 1));
    // This one is valid JSON with a number where a name belongs, while the next one breaks off in
    // the middle of the text.
    w.Add("t.prefab", AssetType::Template, Bytes("{\"name\": 3}"));
    w.Add("j.prefab", AssetType::Template, Bytes("{\"name\": "));
    // There is a single vertex, so index 5 points past the end of the list.
    w.Add("m.mesh", AssetType::Mesh, Bytes(R"({"vertices":[0,0,0],"triangles":[0,0,5]})"));
    w.Add("x.wav", AssetType::AudioClip, Bytes("RIFF0000WAVEjunk"));
    w.Add("y.ogg", AssetType::AudioClip, Bytes("OggS and then nothing useful"));
    w.Add("z.atlas", AssetType::SpriteAtlas,
          AssetPayload::SpriteAtlas("z", {{"a", Rect{0, 0, 5, 5}, {0, 0}}}, Png(2, 2)));
    w.Add("man", AssetType::Manifest, Bytes(R"({"bundles":[{"name":1}]})"));
    auto nav = NavMeshData().Serialize();
    nav.push_back(0);  // one byte more than its tile length says
    w.Add("n.navmesh", AssetType::NavMeshData, nav);
    Player player;
    auto bundle = AssetBundle::LoadFromMemory(w.ToBytes());
    ASSERT_TRUE(bundle);
    for (const auto& path : bundle->GetAllAssetNames()) {
        LogCapture log;
        // Asks for the base type Object, so a null result comes from the payload and not from a
        // mismatch of types.
        EXPECT_TRUE(bundle->LoadAsset<Object>(path).IsNull()) << path;
        EXPECT_EQ(log.Count(LogLevel::Error), 1) << path;
    }
    LogCapture log;
    EXPECT_FALSE(ObjectTemplate::FromJson("deep", std::string(500, '[')));
    std::string deep;
    // Well-formed JSON this time: 300 objects nested through their children arrays, then closed in
    // reverse order. Nesting this deep must end in a logged error and not in an exhausted stack.
    for (int i = 0; i < 300; ++i)
        deep += "{\"children\":[";
    deep += "{}";
    for (int i = 0; i < 300; ++i)
        deep += "]}";
    EXPECT_FALSE(ObjectTemplate::FromJson("deep", deep));
    EXPECT_EQ(log.Count(LogLevel::Error), 2);
}

TEST(AssetBundle, DamagedSoundsAndImagesAreRefusedWithWhatIsWrong) {
    auto wav = Wav16({0, 1, 2, 3}, 1, 8000);
    auto hugeData = wav;  // the data chunk claims 4 GiB
    // Bytes 40 to 43 hold the length of the data chunk. All set to 0xff they read 4294967295, the
    // number expected in the message below.
    for (int i = 0; i < 4; ++i)
        hugeData[40 + i] = 0xff;
    auto longFmt = wav;  // the fmt chunk claims a byte more than the file holds
    longFmt[16] = static_cast<std::uint8_t>(longFmt.size());
    auto png = Png(2, 2);
    auto badCrc = png;  // one bit of the IHDR chunk's width
    // The 8-byte signature, the chunk length and the chunk name fill bytes 0 to 15, so the
    // big-endian width is in bytes 16 to 19. Flipping the lowest bit turns 2 into 3, a plausible
    // width that only the CRC gives away.
    badCrc[19] ^= 1;
    auto badData = png;  // the last byte of the image data, before IEND's 12 bytes and its CRC
    badData[badData.size() - 17] ^= 0x10;
    struct Case {
        const char* path;
        AssetType type;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"huge.wav", AssetType::AudioClip, hugeData, "chunk \"data\" claims 4294967295 bytes"},
        {"fmt.wav", AssetType::AudioClip, longFmt, "chunk \"fmt \" claims"},
        {"crc.png", AssetType::Texture, badCrc, "chunk IHDR: bad CRC"},
        {"data.png", AssetType::Texture, badData, "chunk IDAT: bad CRC"},
    };
    BundleWriter w("app/damaged");
    for (const auto& c : cases)
        w.Add(c.path, c.type, c.bytes);
    Player player;
    auto bundle = AssetBundle::LoadFromMemory(w.ToBytes());
    ASSERT_TRUE(bundle);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        EXPECT_TRUE(bundle->LoadAsset<Object>(c.path).IsNull());
        // One error must give the reason and one must name the asset, so that whoever reads the
        // log can find the damaged file and what is wrong with it.
        EXPECT_EQ(log.Count(LogLevel::Error, c.reason), 1);
        EXPECT_EQ(log.Count(LogLevel::Error, c.path), 1);
    }
}

TEST(BundleWriter, RefusesPathsThatDifferOnlyInCase) {
    BundleWriter w("app/x");
    // An empty payload is accepted, so the exception below is due to the path alone.
    w.Add("Assets/App/A.txt", AssetType::Text, {});
    // Lookups ignore letter case, so two such paths would be ambiguous. The writer throws as soon
    // as the second is added.
    EXPECT_THROW(w.Add("assets/app/a.TXT", AssetType::Text, {}), ArgumentError);
    EXPECT_THROW(BundleWriter(""), ArgumentError);
}

TEST(AssetBundleManifest, ListsNamesAndCompleteDependencies) {
    BundleWriter w("Android");
    w.Add(BundleFormat::kManifestAssetName, AssetType::Manifest,
          AssetPayload::Manifest({{"app/ui", {"app/base", "app/fonts"}}, {"app/base", {}}}));
    Player player;
    auto bundle = AssetBundle::LoadFromMemory(w.ToBytes());
    // The manifest is found under a lower-case name, like other assets.
    auto manifest = bundle->LoadAsset<AssetBundleManifest>("assetbundlemanifest");
    ASSERT_TRUE(manifest);
    // The bundles come back in the order they were written, not sorted.
    EXPECT_EQ(manifest->GetAllAssetBundles(), (std::vector<std::string>{"app/ui", "app/base"}));
    EXPECT_EQ(manifest->GetAllDependencies("app/ui"),
              (std::vector<std::string>{"app/base", "app/fonts"}));
    // An unknown bundle gives an empty list, the same answer as for one without dependencies.
    EXPECT_TRUE(manifest->GetAllDependencies("app/none").empty());
}

}  // namespace
