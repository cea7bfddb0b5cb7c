// The Lua bindings of the client, one function per subsystem, each in its own file
// (client/bindings/<subsystem>.cpp). BindAll runs them all, in the order of the list in
// Bindings.cpp: "is X bound?" has one place to look.
#pragma once

namespace engine::lua {
class LuaEnv;
}

namespace bindings {

// The platform classes scripts use: scene objects, components, transforms, vectors, time, the
// application, logging, preferences, cameras, colliders, renderers, assets.
void BindEngine(engine::lua::LuaEnv& env);
// The platform's UI classes: rectangles, the screen, canvases, graphics, controls, the event
// system.
void BindEngineUi(engine::lua::LuaEnv& env);
// SysCfg and SystemLanguage.
void BindConfig(engine::lua::LuaEnv& env);
// Main, Common.
void BindStartup(engine::lua::LuaEnv& env);
// Timer and its items.
void BindTimer(engine::lua::LuaEnv& env);
// AssetsManager.Utility.
void BindPaths(engine::lua::LuaEnv& env);
// AssetsManager.AssetsUpdate.Manifests: Manifest, AssetItem, AssetModule, AssetModuleMgr.
void BindManifests(engine::lua::LuaEnv& env);
// AssetsManager.AssetsUpdate: AssetsUpdateMgr, enumerations, tasks, NetworkUtility.
void BindUpdate(engine::lua::LuaEnv& env);
// AssetsManager.AssetBundles and the assets facade.
void BindBundles(engine::lua::LuaEnv& env);
// LuaVM and the Lua behaviours.
void BindLua(engine::lua::LuaEnv& env);
// UIMgr, UICfg and the UI enumerations.
void BindUi(engine::lua::LuaEnv& env);
// NetworkCore (ClientSocket), peers, dispatcher, reflector, TCPNetworkMgr, NetworkMgr, Msg, Message.
void BindNet(engine::lua::LuaEnv& env);
// SDKMgr, FacebookSDK, AnalysisEventType and the native handles.
void BindSdk(engine::lua::LuaEnv& env);
// The update screen: UpdatePanel, UpdateTipsPanel and its Param record.
void BindUpdateScreen(engine::lua::LuaEnv& env);
// The behaviour-tree runtime (engine.bt) and its Lua actions: LuaBTreeActions, NodeParan, AIBehaviorMgr.
void BindBehaviorTrees(engine::lua::LuaEnv& env);
// engine.AudioSource and UIAudioMgr.
void BindAudio(engine::lua::LuaEnv& env);
// The scene components: guidance masks, area and building markers, drag forwarding (with
// engine.ScrollRect), visibility forwarding, spinners.
void BindSceneComponents(engine::lua::LuaEnv& env);

}  // namespace bindings

// Binds every class that scripts may use into env.
void BindAll(engine::lua::LuaEnv& env);
