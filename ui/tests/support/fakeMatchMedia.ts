// A controllable "(prefers-color-scheme: dark)" for theme tests: set the desktop's preference and
// count the change listeners that are registered.
type Listener = (event: MediaQueryListEvent) => void;

export function installFakeMatchMedia() {
  let dark = false;
  const listeners = new Set<Listener>();
  const list = {
    get matches() {
      return dark;
    },
    media: '(prefers-color-scheme: dark)',
    addEventListener: (_type: string, listener: Listener) => listeners.add(listener),
    removeEventListener: (_type: string, listener: Listener) => listeners.delete(listener),
  };
  window.matchMedia = ((query: string) => {
    if (query !== list.media) throw new Error(`unexpected media query ${query}`);
    return list as unknown as MediaQueryList;
  }) as typeof window.matchMedia;
  return {
    listenerCount: () => listeners.size,
    /** Sets the preference without telling anyone, as before the page watches it. */
    setInitial: (value: boolean) => {
      dark = value;
    },
    /** The desktop switches its appearance. */
    change: (value: boolean) => {
      dark = value;
      for (const listener of [...listeners]) listener({ matches: value } as MediaQueryListEvent);
    },
  };
}
