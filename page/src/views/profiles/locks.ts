// Why a profile's game or language cannot be changed now.
import type { Language } from "../../lib/data";
import type { Game, Profile } from "../../lib/types";

export const FIXED = ["Black", "White"];

/** Why the game of a profile cannot be changed now, or null. */
export function gameLock(profile: Profile, choices: Game[], running: boolean): string | null {
  if (running) return "Close the game to change this";
  if (FIXED.includes(profile.name)) {
    return `The ${profile.name} profile is locked to Kelvari ${profile.name}. Use another profile.`;
  }
  const game = profile.game || "black";
  if (choices.length < 2 && (choices as string[]).includes(game)) return "Add the other game's ROM in Settings to switch";
  return null;
}

/** Why the language of a profile cannot be changed now, or null. */
export function languageLock(profile: Profile, choices: Language[], running: boolean): string | null {
  if (running) return "Close the game to change this";
  const language = profile.language || "en";
  if (choices.length < 2 && choices.some((l) => l.code === language)) {
    return "Add ROMs in other languages in Settings to switch";
  }
  return null;
}
