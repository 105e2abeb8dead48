// Puts a colour theme into effect through the class "dark" on <html>, and follows the desktop's
// preference while the theme is "system".

export type Theme = 'light' | 'dark' | 'system';

const DARK_QUERY = '(prefers-color-scheme: dark)';

// At most one watched list and one listener for the whole page, always set and cleared together.
let watchedList: MediaQueryList | null = null;
let watchListener: ((event: MediaQueryListEvent) => void) | null = null;

function setDark(dark: boolean): void {
  document.documentElement.classList.toggle('dark', dark);
}

export function applyTheme(theme: string): void {
  const dark = theme === 'system' ? window.matchMedia(DARK_QUERY).matches : theme === 'dark';
  setDark(dark);
}

export function unwatchSystemTheme(): void {
  if (watchedList && watchListener) {
    watchedList.removeEventListener('change', watchListener);
  }
  watchedList = null;
  watchListener = null;
}

/** Follows later changes only: callers apply the current preference first. */
export function watchSystemTheme(): void {
  unwatchSystemTheme();
  const list = window.matchMedia(DARK_QUERY);
  const listener = (event: MediaQueryListEvent) => setDark(event.matches);
  list.addEventListener('change', listener);
  watchedList = list;
  watchListener = listener;
}
