// Drives `vey mcp` with the official MCP client library over stdio: initialize, list the tool, and
// call every read. Exits non-zero when anything is off, including a byte on standard error.
//
//   node check_client.mjs <vey> <origin> <games-dir> <state-dir>
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [vey, origin, games, state] = process.argv.slice(2);
if (!vey || !origin || !games || !state) {
  console.error("usage: node check_client.mjs <vey> <origin> <games-dir> <state-dir>");
  process.exit(2);
}

function check(ok, what) {
  if (!ok) {
    console.error(`FAIL: ${what}`);
    process.exit(1);
  }
}

const transport = new StdioClientTransport({
  command: vey,
  args: ["--host", origin, "mcp"],
  env: { HOME: process.env.HOME ?? "/tmp", PATH: process.env.PATH ?? "/usr/bin", VEY_GAMES: games, VEY_STATE: state },
  stderr: "pipe",
});
let stderr = "";
transport.stderr?.on("data", (chunk) => (stderr += chunk));

const client = new Client({ name: "vey-check", version: "1.0.0" });
await client.connect(transport);
const server = client.getServerVersion();
console.log(`initialized: ${server.name} ${server.version}`);
check(server.name === "vey-launcher", "serverInfo.name");
check((client.getInstructions() ?? "").startsWith("The vey desktop client on this machine."), "instructions");

await client.ping();
const { tools } = await client.listTools();
check(tools.length === 1 && tools[0].name === "launcher", "one tool named launcher");
check(tools[0].annotations?.readOnlyHint === true, "readOnlyHint");
console.log(`tools: ${tools.map((t) => t.name).join(", ")}`);
console.log(`reads: ${tools[0].inputSchema.properties.what.enum.join(", ")}`);

const calls = [
  { what: "library" },
  { what: "status", slug: "korvo" },
  { what: "sessions" },
  { what: "rooms" },
  { what: "talk", limit: 3 },
  { what: "talk", room: "korvo" },
];
for (const args of calls) {
  const result = await client.callTool({ name: "launcher", arguments: args });
  check(Array.isArray(result.content) && result.content.length === 1, `${args.what}: one content item`);
  check(result.content[0].type === "text", `${args.what}: text content`);
  console.log(`\n--- ${JSON.stringify(args)} isError=${result.isError}`);
  console.log(result.content[0].text);
}
// A tool error is a result, not a protocol error.
const bad = await client.callTool({ name: "launcher", arguments: { what: "playtime" } });
check(bad.isError === true, "unknown read gives isError");

await client.close();
check(stderr === "", `nothing on standard error (got ${JSON.stringify(stderr)})`);
console.log("\nmcp client session: ok");
