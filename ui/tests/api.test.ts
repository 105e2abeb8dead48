import { beforeEach, describe, expect, it, vi } from 'vitest';
import { api, listen, openUrl, type Api } from '../src/api';
import type { QuillpostIpc } from '../src/api/bridge';

// A stand-in for the injected IPC object: records every call and answers from a script.
interface Invoked {
  cmd: string;
  args: string;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}
let invoked: Invoked[];
let steps: string[];
let callbacks: Map<number, (arg: unknown) => void>;

beforeEach(() => {
  invoked = [];
  steps = [];
  callbacks = new Map();
  let nextId = 1;
  const ipc: QuillpostIpc = {
    invoke: (cmd, args, options) => {
      expect(options).toBeUndefined();
      steps.push(`invoke ${cmd}`);
      // What reaches the backend is the JSON text of the arguments.
      return new Promise((resolve, reject) => {
        invoked.push({ cmd, args: JSON.stringify(args), resolve, reject });
      });
    },
    transformCallback: (fn, once) => {
      expect(once).toBeFalsy();
      const id = nextId++;
      callbacks.set(id, fn);
      steps.push(`callback ${id}`);
      return id;
    },
    unregisterCallback: (id) => void callbacks.delete(id),
    unregisterListener: (event, eventId) => void steps.push(`unregister ${event} ${eventId}`),
  };
  window.__QUILLPOST_IPC__ = ipc;
});

const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

describe('api commands', () => {
  type Case = [keyof Api, unknown[], string, object];
  const cases: Case[] = [
    ['addFeed', ['https://a.test/f', 'c1'], 'add_feed', { url: 'https://a.test/f', categoryId: 'c1' }],
    ['addFeed', ['https://a.test/f'], 'add_feed', { url: 'https://a.test/f' }],
    ['removeFeed', ['f1'], 'remove_feed', { feedId: 'f1' }],
    ['getFeeds', [], 'list_feeds', {}],
    ['renameFeed', ['s1', null], 'rename_feed', { subscriptionId: 's1', customTitle: null }],
    ['getCategories', [], 'list_categories', {}],
    ['createCategory', [' News '], 'create_category', { name: ' News ' }],
    ['renameCategory', ['c1', 'N'], 'rename_category', { id: 'c1', name: 'N' }],
    ['deleteCategory', ['c1'], 'delete_category', { id: 'c1' }],
    ['moveFeedToCategory', ['s1', null], 'move_feed_to_category', { subscriptionId: 's1', categoryId: null }],
    ['getEntries', [{ feed_id: 'f1', limit: 50, offset: 0 }], 'list_entries', { filter: { feed_id: 'f1', limit: 50, offset: 0 } }],
    ['markRead', ['e1'], 'mark_read', { entryId: 'e1' }],
    ['markAllRead', [], 'mark_all_read', {}],
    ['markAllRead', [undefined, 'c1'], 'mark_all_read', { categoryId: 'c1' }],
    ['markAllRead', ['f1', 'c1'], 'mark_all_read', { feedId: 'f1', categoryId: 'c1' }],
    ['toggleStar', ['e1'], 'toggle_star', { entryId: 'e1' }],
    ['getUnreadCounts', [], 'get_unread_counts', {}],
    ['fetchArticleContent', ['https://a.test/x'], 'fetch_article_content_cmd', { url: 'https://a.test/x' }],
    ['saveEntryContent', ['e1', '<p>x</p>'], 'save_entry_content', { entryId: 'e1', content: '<p>x</p>' }],
    ['getEntryContent', ['e1'], 'get_entry_content', { entryId: 'e1' }],
    ['exportOPML', [], 'export_opml', {}],
    ['importOPML', ['<opml/>'], 'import_opml', { content: '<opml/>' }],
    ['getSetting', ['theme'], 'get_setting', { key: 'theme' }],
    ['setSetting', ['theme', 'dark'], 'set_setting', { key: 'theme', value: 'dark' }],
    ['refreshAll', [], 'refresh_all_feeds', {}],
    ['refreshFeed', ['f1'], 'refresh_feed', { feedId: 'f1' }],
    ['openExternal', ['https://a.test/'], 'plugin:shell|open', { path: 'https://a.test/' }],
    ['getCurrentDbPath', [], 'get_current_db_path', {}],
    ['getDbSize', [], 'get_db_size', {}],
    ['checkDbExists', ['/tmp/x'], 'check_db_exists', { dir: '/tmp/x' }],
    ['moveDb', ['/tmp/x', 'replace'], 'move_database', { newDir: '/tmp/x', mode: 'replace' }],
    ['selectFolder', [], 'select_folder', {}],
    ['runCleanupNow', [], 'run_cleanup_now', {}],
    ['getVersion', [], 'get_version', {}],
    ['checkForUpdates', [], 'check_for_updates', {}],
    ['downloadUpdate', [], 'download_update', {}],
    ['installUpdate', [], 'install_update', {}],
  ];

  it.each(cases)('%s(%j) sends %s', async (method, args, cmd, expected) => {
    const call = (api[method] as (...a: unknown[]) => Promise<unknown>)(...args);
    expect(invoked.map((i) => i.cmd)).toEqual([cmd]);
    expect(invoked[0].args).toBe(JSON.stringify(expected));
    invoked[0].resolve(42);
    await expect(call).resolves.toBe(42);
  });

  it('passes the bare error text through', async () => {
    const call = api.checkForUpdates();
    invoked[0].reject('Command check_for_updates not found');
    await expect(call).rejects.toBe('Command check_for_updates not found');
  });

  it('lists its methods in the documented order', () => {
    expect(Object.keys(api)).toEqual([
      'addFeed', 'removeFeed', 'getFeeds', 'renameFeed', 'getCategories', 'createCategory',
      'renameCategory', 'deleteCategory', 'moveFeedToCategory', 'getEntries', 'markRead',
      'markAllRead', 'toggleStar', 'getUnreadCounts', 'fetchArticleContent', 'saveEntryContent',
      'getEntryContent', 'exportOPML', 'importOPML', 'getSetting', 'setSetting', 'refreshAll',
      'refreshFeed', 'openExternal', 'getCurrentDbPath', 'getDbSize', 'checkDbExists', 'moveDb',
      'selectFolder', 'onImportProgress', 'runCleanupNow', 'getVersion', 'checkForUpdates',
      'downloadUpdate', 'installUpdate', 'onUpdateAvailable', 'onUpdateNotAvailable',
      'onUpdateDownloadProgress', 'onUpdateDownloaded', 'onUpdateError',
    ]);
  });

  it('openUrl names a program only when given one', () => {
    void openUrl('mailto:x@a.test', 'thunder');
    expect(invoked[0].args).toBe('{"path":"mailto:x@a.test","with":"thunder"}');
  });
});

describe('events', () => {
  it('listen registers a reusable callback, then subscribes for any target', async () => {
    const handler = vi.fn();
    const subscribed = listen('feeds-refreshed', handler);
    expect(steps).toEqual(['callback 1', 'invoke plugin:event|listen']);
    expect(invoked[0].args).toBe('{"event":"feeds-refreshed","target":{"kind":"Any"},"handler":1}');
    invoked[0].resolve(7);
    const unlisten = await subscribed;
    const event = { event: 'feeds-refreshed', id: 7, payload: null };
    callbacks.get(1)!(event);
    callbacks.get(1)!(event);
    expect(handler.mock.calls).toEqual([[event], [event]]);

    const done = unlisten();
    expect(steps.slice(2)).toEqual(['unregister feeds-refreshed 7', 'invoke plugin:event|unlisten']);
    expect(invoked[1].args).toBe('{"event":"feeds-refreshed","eventId":7}');
    invoked[1].resolve(null);
    await done;
  });

  type Case = [keyof Api, string, unknown, unknown[]];
  const cases: Case[] = [
    ['onImportProgress', 'opml-import-progress', { errors: 0, imported: 1, total: 3 }, [{ errors: 0, imported: 1, total: 3 }]],
    ['onUpdateAvailable', 'update-available', { version: '2.0.0' }, [{ version: '2.0.0' }]],
    ['onUpdateNotAvailable', 'update-not-available', null, []],
    ['onUpdateDownloadProgress', 'update-download-progress', { percent: 42.5 }, [{ percent: 42.5 }]],
    ['onUpdateDownloaded', 'update-downloaded', null, []],
    ['onUpdateError', 'update-error', 'bad signature', ['bad signature']],
  ];

  it.each(cases)('%s follows "%s"', async (method, event, payload, received) => {
    const callback = vi.fn();
    const subscribe = api[method] as (cb: (...a: unknown[]) => void) => () => Promise<void>;
    const unsubscribe = subscribe(callback);
    expect(JSON.parse(invoked[0].args)).toMatchObject({ event });
    invoked[0].resolve(3);
    await settle();
    callbacks.get(1)!({ event, id: 3, payload });
    expect(callback.mock.calls).toEqual([received]);
    void unsubscribe();
    await settle();
    expect(steps).toContain(`unregister ${event} 3`);
  });

  it('an unsubscribe before the subscription is established takes effect once it is', async () => {
    const unsubscribe = api.onImportProgress(vi.fn());
    const done = unsubscribe();
    await settle();
    expect(steps).toEqual(['callback 1', 'invoke plugin:event|listen']);
    invoked[0].resolve(9);
    await settle();
    expect(steps.slice(2)).toEqual(['unregister opml-import-progress 9', 'invoke plugin:event|unlisten']);
    invoked[1].resolve(null);
    await done;
  });

  it('a failed subscription rejects, and its unsubscribe does nothing more', async () => {
    const unsubscribe = api.onUpdateError(vi.fn());
    invoked[0].reject('Command plugin:event|listen not allowed by ACL');
    await expect(unsubscribe()).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    expect(steps).toEqual(['callback 1', 'invoke plugin:event|listen']);
  });
});
