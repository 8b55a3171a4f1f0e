// Line icons in a 24-unit box, stroked in the text colour.
import type { JSX } from "preact";

export type IconName =
  | "play" | "profiles" | "versions" | "mods" | "settings" | "folder" | "copy" | "trash" | "refresh"
  | "download" | "upload" | "plus" | "check" | "edit" | "link" | "translate" | "chevron"
  | "classic" | "remaster";

const shapes: Record<IconName, () => JSX.Element> = {
  play: () => <path d="M7 4.5v15l12.5-7.5z" fill="currentColor" />,
  profiles: () => (
    <>
      <circle cx="9" cy="8" r="3.5" />
      <path d="M2.5 20c0-3.6 2.9-6 6.5-6s6.5 2.4 6.5 6" />
      <circle cx="17" cy="9" r="2.5" />
      <path d="M17 14.5c2.6 0 4.5 2 4.5 4.5" />
    </>
  ),
  versions: () => (
    <>
      <path d="M12 3 2.5 8 12 13l9.5-5z" />
      <path d="m2.5 12 9.5 5 9.5-5" />
      <path d="m2.5 16 9.5 5 9.5-5" />
    </>
  ),
  mods: () => (
    <>
      <path d="M3 7h4a2 2 0 1 1 4 0h4v4a2 2 0 1 1 0 4v4H3z" />
      <rect x="17" y="3" width="4" height="4" rx="0.5" />
      <rect x="17" y="9.5" width="4" height="4" rx="0.5" />
    </>
  ),
  settings: () => (
    <>
      <circle cx="12" cy="12" r="3" />
      <path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1" />
      <circle cx="12" cy="12" r="6.5" />
    </>
  ),
  folder: () => <path d="M3 6.5a1.5 1.5 0 0 1 1.5-1.5H9l2 2.5h8.5A1.5 1.5 0 0 1 21 9v9.5a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18.5z" />,
  copy: () => (
    <>
      <rect x="8" y="8" width="12" height="12" rx="2" />
      <path d="M16 8V5.5A1.5 1.5 0 0 0 14.5 4h-9A1.5 1.5 0 0 0 4 5.5v9A1.5 1.5 0 0 0 5.5 16H8" />
    </>
  ),
  trash: () => (
    <>
      <path d="M4 6.5h16M9.5 6.5V4h5v2.5" />
      <path d="M6 6.5l1 13.5h10l1-13.5" />
      <path d="M10 10.5v6M14 10.5v6" />
    </>
  ),
  refresh: () => (
    <>
      <path d="M20 11a8 8 0 0 0-14.3-4.5L4 8.5" />
      <path d="M4 3.5v5h5" />
      <path d="M4 13a8 8 0 0 0 14.3 4.5l1.7-2" />
      <path d="M20 20.5v-5h-5" />
    </>
  ),
  download: () => (
    <>
      <path d="M12 3.5v12M7 10.5l5 5 5-5" />
      <path d="M4 20h16" />
    </>
  ),
  upload: () => (
    <>
      <path d="M12 16V4M7 9l5-5 5 5" />
      <path d="M4 20h16" />
    </>
  ),
  plus: () => <path d="M12 5v14M5 12h14" />,
  check: () => <path d="m4.5 12.5 5 5 10-11" />,
  edit: () => (
    <>
      <path d="M15.5 4.5l4 4L8 20H4v-4z" />
      <path d="M13 7l4 4" />
    </>
  ),
  link: () => (
    <>
      <path d="M10 14a4 4 0 0 0 5.7 0l3.6-3.6a4 4 0 0 0-5.7-5.7l-1.3 1.3" />
      <path d="M14 10a4 4 0 0 0-5.7 0l-3.6 3.6a4 4 0 0 0 5.7 5.7l1.3-1.3" />
    </>
  ),
  translate: () => (
    <>
      <path d="M3 5.5h9M7.5 3.5v2M10 5.5c-1 4-3.5 7-6.5 8.5M6 9c1 2 2.8 3.6 5 4.5" />
      <path d="M12.5 20.5l4-10 4 10M14 17h5" />
    </>
  ),
  chevron: () => <path d="m6 9 6 6 6-6" />,
  classic: () => (
    <g stroke-width="1.5">
      <rect x="6" y="2.5" width="12" height="8.5" rx="1" />
      <rect x="6" y="13" width="12" height="8.5" rx="1" />
      <path d="M10 17.25h4" />
    </g>
  ),
  remaster: () => (
    <g stroke-width="1.5">
      <rect x="2.5" y="5" width="17" height="11" rx="1.2" />
      <path d="M11 16v3.5M7 20.5h8" />
      <path d="M20 1.8v3.4M18.3 3.5h3.4" />
    </g>
  ),
};

export function Icon({ name, size = 18 }: { name: string; size?: number }) {
  const shape = (shapes as Record<string, (() => JSX.Element) | undefined>)[name];
  return (
    <svg
      class="icon"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="2"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {shape ? shape() : null}
    </svg>
  );
}
