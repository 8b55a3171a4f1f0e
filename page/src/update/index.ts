// What the app frame and the Settings view use of the launcher's self-update.
export {
  coversPage,
  footText,
  readAutoUpdate,
  readPreReleases,
  runManualCheck,
  runStartupCheck,
  writeAutoUpdate,
  writePreReleases,
  type UpdateState,
} from "./update";
export { UpdateOverlay, useUpdate } from "./UpdateOverlay";
