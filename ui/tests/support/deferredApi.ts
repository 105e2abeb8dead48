// A stand-in for the api object whose every call stays pending until the test answers it, so a test
// chooses the order in which answers arrive.
import type { Api } from '../../src/api';

export interface PendingCall {
  method: string;
  args: unknown[];
  resolve: (value?: unknown) => void;
  reject: (error: unknown) => void;
}

export const pending: PendingCall[] = [];
/** Every call made, as "method" names in order, for checking the order of commands. */
export const callLog: string[] = [];

/** Live event subscriptions ("onImportProgress" ...) by api member, as the views made them. */
export const listeners: Record<string, ((payload?: unknown) => void)[]> = {};

export const deferredApi = new Proxy({} as Api, {
  get(_target, method: string) {
    if (/^on[A-Z]/.test(method)) {
      return (handler: (payload?: unknown) => void) => {
        (listeners[method] ??= []).push(handler);
        return async () => {
          listeners[method] = listeners[method].filter((h) => h !== handler);
        };
      };
    }
    return (...args: unknown[]) => {
      callLog.push(method);
      return new Promise((resolve, reject) => {
        pending.push({ method, args, resolve, reject });
      });
    };
  },
});

export function resetCalls(): void {
  pending.length = 0;
  callLog.length = 0;
  for (const method of Object.keys(listeners)) delete listeners[method];
}

/** Sends an event to every live subscription of that api member. */
export function emit(method: string, payload?: unknown): void {
  for (const handler of listeners[method] ?? []) handler(payload);
}

/** Lets every promise chain that is ready run to its next wait. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

/** Removes and returns the oldest pending call of a method; fails the test when there is none. */
export function take(method: string): PendingCall {
  const index = pending.findIndex((call) => call.method === method);
  if (index < 0) {
    const waiting = pending.map((call) => call.method).join(', ') || 'nothing';
    throw new Error(`no pending ${method} call (pending: ${waiting})`);
  }
  return pending.splice(index, 1)[0];
}

/** Answers the oldest pending call of a method and lets the caller go on. */
export async function answer(method: string, value?: unknown): Promise<PendingCall> {
  const call = take(method);
  call.resolve(value);
  await settle();
  return call;
}

export async function fail(method: string, error: string): Promise<PendingCall> {
  const call = take(method);
  call.reject(error);
  await settle();
  return call;
}

export function pendingMethods(): string[] {
  return pending.map((call) => call.method);
}
