// Starts the page: the state, the bridge client, the operations and the view,
// then the start-up step. Module scripts run once the markup is parsed.

import { createClient, createSettings, webViewInvoke } from './bridge.js';
import { createOperations } from './operations.js';
import { createState } from './state.js';
import { mountView } from './view.js';

const state = createState();
const client = createClient(webViewInvoke(globalThis));
const operations = createOperations({ state, client, settings: createSettings(client) });
mountView(document, state, operations);
operations.mount();
