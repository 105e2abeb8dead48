/// <reference types="node" />
// Page build: one document, one module script and one stylesheet in dist/, which the program embeds.
// The dev server (`npm run dev`, `make dev`) listens on the development-server URL of the program's
// configuration, the one origin a development build of the program loads its page from.
import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

function devServerUrl(): URL {
  const identity = readFileSync(new URL('../config/app_identity.h', import.meta.url), 'utf8');
  const match = /kDevServerUrl = "([^"]+)"/.exec(identity);
  if (!match) throw new Error('config/app_identity.h names no kDevServerUrl');
  return new URL(match[1]);
}
const devServer = devServerUrl();

export default defineConfig({
  plugins: [react(), tailwindcss()],
  server: {
    host: devServer.hostname,
    port: Number(devServer.port || (devServer.protocol === 'https:' ? 443 : 80)),
    strictPort: true,
  },
  // The program serves exactly the three built files; nothing may be copied in beside them.
  publicDir: false,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: Number.MAX_SAFE_INTEGER,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: { inlineDynamicImports: true },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.{ts,tsx}'],
  },
});
