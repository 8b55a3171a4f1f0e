/** How a profile's version reads: the two special values get words. */
export function versionLabel(version: string): string {
  if (version === "latest") return "Latest";
  if (version === "local") return "Local build";
  return version;
}

/** Phones and tablets, or `?mobile` in the page address: fixed when the module loads. */
export function detectMobile(userAgent: string, search: string): boolean {
  return /Android|iPhone|iPad|iPod/.test(userAgent) || new URLSearchParams(search).has("mobile");
}

export const mobile: boolean =
  typeof navigator !== "undefined" && typeof location !== "undefined"
    ? detectMobile(navigator.userAgent, location.search)
    : false;
