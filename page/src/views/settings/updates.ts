// The launcher's self-update as the Settings view uses it.
import { useUpdate, type UpdateState } from "../../update";

export {
  readAutoUpdate,
  readPreReleases,
  runManualCheck,
  writeAutoUpdate,
  writePreReleases,
  type UpdateState,
} from "../../update";

export function useUpdateState(): UpdateState {
  return useUpdate().state;
}
