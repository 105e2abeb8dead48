import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { expect, it } from 'vitest';
import App from '../src/components/App';
import { useFeedStore } from '../src/stores/feedStore';
import { installFakeMatchMedia } from './support/fakeMatchMedia';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

it('starts the page data without waiting, then reloads only the counts on each refresh event', async () => {
  installFakeMatchMedia();
  const invoked: { cmd: string; args: unknown; resolve: (v: unknown) => void }[] = [];
  const callbacks: ((event: unknown) => void)[] = [];
  window.__QUILLPOST_IPC__ = {
    invoke: (cmd, args) => new Promise((resolve) => invoked.push({ cmd, args, resolve })),
    transformCallback: (fn) => callbacks.push(fn),
    unregisterCallback: () => {},
    unregisterListener: () => {},
  };
  const container = document.createElement('div');
  document.body.appendChild(container);
  const root = createRoot(container);
  await act(async () => root.render(<App />));

  // Nothing answered yet: the layout is there and every start-up call is in flight.
  expect(container.firstElementChild?.className).toContain('flex');
  expect(invoked.map((c) => c.cmd)).toEqual([
    'get_setting', 'get_setting', 'list_feeds', 'list_categories', 'get_unread_counts',
    'plugin:event|listen',
  ]);
  expect(invoked.slice(0, 2).map((c) => c.args)).toEqual([{ key: 'theme' }, { key: 'expandedCategories' }]);
  expect(invoked[5].args).toMatchObject({ event: 'feeds-refreshed', handler: 1 });

  await act(async () => {
    invoked[4].resolve({ f1: 2 }); // answers in any order
    invoked[5].resolve(11);
  });
  expect(useFeedStore.getState().unreadCounts).toEqual({ f1: 2 });

  await act(async () => callbacks[0]({ event: 'feeds-refreshed', id: 11, payload: null }));
  expect(invoked.map((c) => c.cmd).slice(6)).toEqual(['get_unread_counts']);

  await act(async () => root.unmount());
  expect(invoked.map((c) => c.cmd).slice(7)).toEqual(['plugin:event|unlisten']);
  expect(invoked[7].args).toEqual({ event: 'feeds-refreshed', eventId: 11 });
});
