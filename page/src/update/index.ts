// What the app frame and the Settings view use of the launcher's self-update.
export {
  checkForUpdate,
  coversPage,
  currentUpdate,
  footText,
  readAutoUpdate,
  readPreReleases,
  runManualCheck,
  runStartupCheck,
  update,
  writeAutoUpdate,
  writePreReleases,
  type UpdateState,
  type UpdateView,
} from "./update";
export { UpdateOverlay, useUpdate } from "./UpdateOverlay";
