-- The entry type of the demo. The host calls these functions as plain functions (no self).
--
-- A short scripted session: Awake starts one load of every kind of content, the answers arrive
-- over the next frames, the main view closes after a second and a half while the music fades
-- over to its second track, the arena's systems come up once its scene is in (Arena.lua), the
-- scripts take a screenshot, and once four and a half seconds of game time have passed and everything has
-- answered, one summary line is logged and the game quits.
local Lang = require("Lang")["OstelProject.Lang"]
local Shop = require("Shop")["OstelProject.Shop"]
local Arena = require("Arena")["OstelProject.Arena"]
local Relays = require("Relays")["OstelProject.Relays"]

local Game = {}

local kSessionSeconds = 4.5 -- length of the session in game time
local kViewSeconds = 1.5    -- the main view closes then
local kFadeSeconds = 1.5    -- the music fades over to the second track then
local kShotSeconds = 1.7    -- the scripts take their screenshot then (before the camera moves)
local kShotFile = "screenshot.png"  -- in the persistent data folder
local kGiveUpSeconds = 10   -- the summary is logged by then even when something never answered

local seen = {}             -- what the session saw, by topic, for the summary
local langs, shop, mainView, coins, startTime, finished
local rig                   -- the arena's camera rig (Corvane.Support.CameraController)
local arena                 -- the arena's systems (Arena.lua)
local relays                -- the scene's and the HUD's event relays (Relays.lua)
local music                 -- the music's player (Corvane.Support.AudioPlayer)
local hud                   -- the HUD's main component
local shooting              -- the screenshot component, once asked
local touched, released     -- whether the player moved the camera, and when the fingers left
local kBackSeconds = 0.5    -- the camera glides back to the overview this long after a move
local cameraStates = {}     -- camera set-ups kept by name

-- Runs `action(context)` once the load of `context` has finished (it may already have).
local function WhenLoaded(context, action)
    if context.status ~= 0 then action(context) else context.completed = action end
end

local function Trim(text)
    return text and (text:gsub("%s+$", "")) or nil
end

-- The camera rig of the arena: one finger pans the view over the ground, a pinch zooms and two
-- fingers turning twirl it. The rig's root holds the pan box and the controller; the pivot on
-- the ground carries the target, whose pose the main camera follows.
local function BuildCameraRig()
    local camera = Engine.Camera.main
    if not camera then return end
    local root = Engine.GameObject.Create("CameraRig")
    root:SetActive(false)  -- the controller takes its box when the object becomes active
    -- The pan box bounds the pivot only: switched off, it is no solid in the physics world.
    root:AddComponent(Engine.BoxCollider).enabled = false
    rig = root:AddComponent(Corvane.Support.CameraController)
    local pivot = Engine.GameObject.Create("Pivot").transform
    pivot:SetParent(root.transform)
    local target = Engine.GameObject.Create("Target").transform
    target:SetParent(pivot)
    rig.pivot, rig.target = pivot, target
    rig.movement = Engine.Vector2.new(0.01, -0.01)  -- world units per pixel of drag
    rig.boost = 0.02                                -- zoom per reference pixel of pinch
    root:SetActive(true)

    local arena = Corvane.Support.CameraState.New()
    arena:SetFromTransform(camera.transform)
    arena.bounds = {center = Engine.Vector3.new(0, 0, 2), extents = Engine.Vector3.new(3, 0, 3)}
    arena.minZoom, arena.maxZoom = 2, 8
    cameraStates.arena = arena
    rig:SetState(arena)
    Engine.Log.Info(string.format("[Demo] camera rig ready at frame %d", Engine.Time.frameCount))
end

-- Whether the main camera has left the arena's overview (a tap leaves it where it is).
local function CameraMoved()
    local camera, overview = Engine.Camera.main, cameraStates.arena
    if not camera or not overview then return false end
    local p, o = camera.transform.position, overview.position
    return math.abs(p.x - o.x) + math.abs(p.y - o.y) + math.abs(p.z - o.z) > 0.01
end

local function CameraLine()
    local t = Engine.Camera.main and Engine.Camera.main.transform
    if not t then return "[Demo] camera none" end
    local p, a = t.position, t.eulerAngles
    return string.format("[Demo] camera position=%.3f,%.3f,%.3f angles=%.2f,%.2f,%.2f",
        p.x, p.y, p.z, a.x, a.y, a.z)
end

local function LoadContent()
    -- Texts and bytes of Configs/ are read at once.
    seen.motd = Trim(Corvane.Loader.LoadText("motd", ".txt")) or "missing"
    langs = {current = Lang.new(Lang.FileFor(Engine.Application.systemLanguage)),
             en = Lang.new("lang_en"), zh = Lang.new("lang_zh")}

    -- A template, loaded asynchronously; its View announces itself through StartView.
    WhenLoaded(Corvane.Loader.LoadAssetAsync(Engine.ObjectTemplate, "Prefabs/MainView.prefab"),
        function(c)
            if c.status == 1 then c.result:Instantiate() else seen.view = "failed" end
        end)

    -- A sprite out of the atlas page that packs Atlas/icon/item/.
    Corvane.Atlas.GetSprite("icon/item/sword", function(sprite)
        seen.sprite = sprite and string.format("sword:%dx%d", sprite.rect.width, sprite.rect.height)
            or "missing"
    end)

    -- Loose art (packed as a sprite, also loads as a texture) and an audio clip.
    WhenLoaded(Corvane.Loader.LoadAssetAsync(Engine.Texture2D, "Arts/logo.png"), function(c)
        if c.status ~= 1 then seen.art = "missing" return end
        -- Asked for again, the texture comes straight out of the loader's cache.
        WhenLoaded(Corvane.Loader.LoadAssetAsync(Engine.Texture2D, "Arts/logo.png"), function(again)
            seen.art = string.format("%dx%d%s", c.result.width, c.result.height,
                again.result == c.result and " cached" or "")
        end)
    end)
    WhenLoaded(Corvane.Loader.LoadAssetAsync(Engine.AudioClip, "Audios/click.wav"), function(c)
        seen.audio = c.status == 1 and string.format("%d@%dHz", c.result.samples, c.result.frequency)
            or "missing"
    end)

    -- Background music: an audio player on its own object loads the theme and fades it in.
    -- At kFadeSeconds it loads the second track: the theme fades out, the new track fades in.
    local musicObject = Engine.GameObject.Create("Music")
    musicObject:AddComponent(Engine.AudioSource).loop = true
    music = musicObject:AddComponent(Corvane.Support.AudioPlayer)
    music:LoadAndPlay("Audios/theme.wav")

    -- Event relays: the view they send through loads now, the scene's relays come with the arena.
    relays = Relays.new(seen)

    -- The frame rate, shown by the HUD's label "fps" once the HUD is there.
    local fps = Engine.GameObject.Create("FPS"):AddComponent(Corvane.Support.FPS)
    fps.interval = 0.5
    fps.updateAction = function(reading)  -- "FPS 30.00"
        local label = hud and hud:GetChild("fps")
        if not label then return end
        label.text = reading
        seen.fps = "shown"
    end
    fps:SetDebugTextFormat("FPS {0}")

    -- The UI package ui/Hud/ (bundle "gui/hud"); the callback runs once the bundle has loaded.
    -- The HUD goes on the stage, and its coin label follows the shop's gold.
    -- Its loaders load loose art, and the item "HeroHolder" shows a template (custom data
    -- "url=Hero") whose skeleton waves.
    UI.ObjectFactory.SetLoaderExtension(Corvane.External.GUILoader)
    UI.ObjectFactory.SetPackageItemExtension("ui://hudh0", Corvane.External.GUIHolder)
    -- The music's volume stepper: its "-" and "+" buttons move it by one step of ten.
    UI.ObjectFactory.SetPackageItemExtension("ui://huds0", Corvane.External.GUINumericStepper)
    Corvane.Loader.LoadGUI("Hud", function()
        hud = UI.Package.CreateObject("Hud", "Main")
        UI.Root.Instance():AddChild(hud)
        if arena then arena:ShowPreview(hud:GetChildByPath("preview.model")) end
        -- The player turns the music down by two steps before the second track.
        local volume = hud:GetChild("volume")
        relays:Listen(volume)
        volume:GetChild("subtract"):FireClick()
        volume:GetChild("subtract"):FireClick()
        coins = hud:GetChild("coins")
        seen.ui = "Hud"
        local hero, waves = hud:GetChild("hero"), 0
        hero:SetAnimation(0, "wave", true)  -- remembered until the hero is there
        hero.onLoaded = function()
            local entry = hero:GetTarget():GetComponent(Skeleton.SkeletonAnimation):GetCurrent(0)
            entry.complete = function()
                waves = waves + 1
                seen.skeleton = entry.animationName .. "/" .. waves
            end
        end
    end)

    -- A scene, added to the running one.
    WhenLoaded(Corvane.Loader.LoadSceneAsync("Arena", 1), function(c)
        seen.scene = (c.status == 1 and Engine.GameObject.Find("/ArenaFloor")) and "Arena" or "missing"
        if seen.scene ~= "Arena" then return end
        BuildCameraRig()
        arena = Arena.new(seen)
        relays:SceneReady()
        if hud then arena:ShowPreview(hud:GetChildByPath("preview.model")) end
    end)

    -- A file from the content server: Configs/demo.txt holds its address (written at pack time).
    local address = Trim(Corvane.Loader.LoadText("demo", ".txt")) or ""
    Corvane.Loader.LoadFromWeb(address,
        function(path) seen.web = "ok" end,
        function(err) seen.web = "failed (" .. tostring(err) .. ")" end)

    -- The data table and the behaviour tree that sells its goods.
    shop = Shop.new()
    for _, good in ipairs(shop.goods) do shop:Order(good.name) end
end

-- The scripts' screenshot: the finished frame at the end of this frame, written as a PNG into
-- the persistent data folder. With rendering off there is no frame to take: the capture says
-- so at once, and the session goes on without it.
local function TakeScreenshot()
    shooting = Engine.GameObject.Create("Screenshot"):AddComponent(Corvane.Render.Screenshot)
    local ok, err = pcall(function()
        shooting:Capture(function()
            local texture = shooting:GetTexture()
            local path = Engine.Application.persistentDataPath .. "/" .. kShotFile
            Corvane.Utils.FileUtil.WriteAllBytes(path, texture:EncodeToPNG())
            seen.shot = string.format("%dx%d", texture.width, texture.height)
            Engine.Log.Info(string.format("[Demo] screenshot %s written to %s", seen.shot, path))
        end)
    end)
    if not ok then
        seen.shot = "off"
        Engine.Log.Info("[Demo] no screenshot: " .. tostring(err))
    end
end

-- Whether every load has answered.
local function AllAnswered()
    return seen.view and seen.sprite and seen.art and seen.audio and seen.ui and seen.skeleton
        and seen.scene
        and seen.web and seen.nav and seen.character and seen.music and seen.volume and relays:Settled() and seen.preview and seen.fps and seen.shot
        and langs.current:ready() and langs.en:ready() and langs.zh:ready()
end

local function Summary(elapsed)
    local goods = {}
    shop = shop or {goods = {}, sold = {}, gold = 0}  -- when the shop failed to open
    for _, name in ipairs(shop.sold) do goods[#goods + 1] = langs.en:Get("item/" .. name) end
    return string.format(
        '[Demo] motd="%s" hello="%s" zh="%s" goods=%d sold=%s gold=%d view=%s parts=%s tween=%s '
        .. 'sprite=%s art=%s audio=%s ui=%s skeleton=%s scene=%s web=%s nav=%s paths=%d '
        .. 'light=%s sector=%s music=%s spectrum=%d volume=%s preview=%s '
        .. 'character=%s fps=%s shot=%s relays=%s contacts=%d time=%.1f',
        seen.motd, langs.current:Get("hello", {"Ada"}), langs.zh:Get("item/sword"), #shop.goods,
        table.concat(goods, ","), shop.gold, tostring(seen.view), tostring(seen.parts),
        tostring(seen.tween), tostring(seen.sprite), tostring(seen.art), tostring(seen.audio),
        tostring(seen.ui) .. (coins and "/" .. coins.title or ""), tostring(seen.skeleton),
        tostring(seen.scene), tostring(seen.web), tostring(seen.nav), arena and arena.paths or 0,
        tostring(seen.light), tostring(seen.sector), tostring(seen.music),
        arena and arena:Spectrum() or 0, tostring(seen.volume), tostring(seen.preview),
        tostring(seen.character), tostring(seen.fps),
        tostring(seen.shot), relays and relays:Counts() or "none", relays and relays:Contacts() or 0,
        elapsed)
end

function Game.Awake()
    startTime = Engine.Time.time
    LoadContent()
end

function Game.Update()
    if arena then arena:Update() end  -- the arena lives on after the summary in a window
    if finished then return end
    if coins and shop then coins.title = tostring(shop.gold) end
    if hud then
        local volume = hud:GetChild("volume")
        volume:GetChild("level").text = tostring(math.floor(volume.value))
    end
    local elapsed = Engine.Time.time - startTime
    if music and not seen.fading and elapsed >= kFadeSeconds then
        seen.fading = true
        local volume = hud and hud:GetChild("volume")
        if volume then
            music.volume = volume.value / volume.max  -- the level the new track fades in to
            seen.volume = string.format("%d/%d", volume.value, volume.max)
        end
        music:LoadAndPlay("Audios/battle.wav")
    end
    if seen.fading and not seen.music and music.clip and music.clip.name:find("battle")
        and music.IsPlaying then
        seen.music = "theme>battle"
    end
    if not shooting and elapsed >= kShotSeconds and arena and seen.nav and hud then
        TakeScreenshot()
    end
    if mainView and elapsed >= kViewSeconds then
        mainView:Exit()  -- no "Close" animation here, so the view is destroyed at once
        mainView = nil
    end
    -- Once the player has moved the camera and let go, its pose is logged and it glides back to
    -- the overview, so the session ends on the whole arena. The session waits for that.
    if Engine.Input.touchCount > 0 and CameraMoved() then
        touched, released = true, nil
    elseif touched and not released and Engine.Input.touchCount == 0 then
        released = Engine.Time.time
    end
    if released and Engine.Time.time - released >= kBackSeconds then
        Engine.Log.Info(CameraLine())
        touched, released, seen.camera = nil, nil, "back"
        rig:SetState(cameraStates.arena)
        rig:Lerp()
    end
    if (elapsed >= kSessionSeconds and not touched and AllAnswered())
        or elapsed >= kGiveUpSeconds then
        finished = true
        if not seen.camera then Engine.Log.Info(CameraLine()) end
        Engine.Log.Info(Summary(elapsed))
        -- In a window (`corvane demo --window`) the game goes on until the window is closed.
        if Engine.Preferences.GetInt("Demo.PlayUntilClosed", 0) ~= 1 then Corvane.Game.Quit() end
    end
end

function Game.OnDestroy() end

function Game.OnApplicationPause(paused) end

function Game.StartView(id, viewName, viewObject)
    seen.view = viewName .. "/open"
    seen.parts = viewObject.transform.childCount
    mainView = viewObject:GetComponent(Corvane.View)
    -- The view pops in: from half its size to its full size, overshooting a little.
    viewObject.transform.localScale = Engine.Vector3.new(0.5, 0.5, 0.5)
    Engine.Tween.ScaleUniform(viewObject.transform, 1, 0.4):SetEase("OutBack")
        :OnComplete(function() seen.tween = "popped" end)
end

function Game.CloseView(id, viewName)
    seen.view = viewName .. "/closed"
end

function Game.OnMessage(json)
    Engine.Log.Info("[Demo] message " .. json)
end

function Game.OnGlobalException(errorType, errorData)
    Engine.Log.Error("[Demo] " .. errorData .. ": " .. errorType)
end

-- View, behaviour-tree and listener events: eventType, {sender, type, data}.
function Game.OnEvent(eventType, data)
    if relays and relays:OnEvent(eventType, data) then return end
    if shop and eventType == shop.eventType then shop:OnAction(data) end
end

return { ["OstelProject.Game"] = Game }
